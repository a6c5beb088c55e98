-- schemas: wechat
-- WeChat Work schema: the copy of the WeChat Work member list, extended with columns of the
-- older user store. Loaded into its own schema by the caller (no CREATE DATABASE / USE here).
-- u_id is the row identifier of the copy, not generated here (the copy keeps WeChat's ids).

CREATE TABLE IF NOT EXISTS `wechatusers` (
  `row_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT INVISIBLE,
  `u_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `userid` varchar(255) NOT NULL,
  `name` varchar(100) NOT NULL,
  `department` text DEFAULT NULL,
  `position` varchar(255) NOT NULL,
  `mobile` varchar(100) NOT NULL,
  `gender` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `email` varchar(255) NOT NULL,
  `avatar` varchar(255) NOT NULL,
  `status` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `extattr` mediumtext DEFAULT NULL,
  `main_department` int(8) unsigned NOT NULL DEFAULT 0,
  `qr_code` text DEFAULT NULL,
  `is_leader_in_dept` text DEFAULT NULL,
  `thumb_avatar` varchar(255) NOT NULL,
  `user_number` varchar(8) NOT NULL,
  `sys_bf` int(20) unsigned NOT NULL DEFAULT 0,
  `sys_ws` int(20) unsigned NOT NULL DEFAULT 0,
  `sys_ps` int(20) unsigned NOT NULL DEFAULT 0,
  `wm_tema` int(20) unsigned NOT NULL DEFAULT 0,
  `is_admin` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `is_role` int(20) unsigned NOT NULL DEFAULT 0,
  `pwd` varchar(255) NOT NULL,
  `time` int(20) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`row_id`),
  KEY `idx_u_id` (`u_id`),
  KEY `idx_userid` (`userid`),
  KEY `idx_user_number` (`user_number`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
