-- schemas: master
-- Main schema: front-end menus with their buttons, and the staff of the older user store.
-- Loaded into its own schema by the caller (no CREATE DATABASE / USE here).
-- No foreign or unique keys: references are plain integers and uniqueness is checked by code.

CREATE TABLE IF NOT EXISTS `system_menu` (
  `m_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `m_title` varchar(255) NOT NULL,
  `m_steat` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `m_parent` bigint(30) unsigned NOT NULL DEFAULT 0,
  `m_url` varchar(255) NOT NULL,
  `m_time` bigint(30) unsigned NOT NULL DEFAULT 0,
  `m_eite_time` bigint(30) unsigned NOT NULL DEFAULT 0,
  `m_user_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `m_sort` tinyint(3) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`m_id`),
  KEY `idx_m_parent` (`m_parent`),
  KEY `idx_m_steat_sort` (`m_steat`, `m_sort`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `menu_operation` (
  `oper_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `menu_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `oper_title` varchar(255) NOT NULL,
  PRIMARY KEY (`oper_id`),
  KEY `idx_menu_id` (`menu_id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `worker_man` (
  `wm_id` bigint(20) NOT NULL AUTO_INCREMENT,
  `wm_number` varchar(10) NOT NULL,
  `wm_pwd` varchar(50) NOT NULL,
  `wm_bf_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_ws_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_pt_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_key` bigint(50) unsigned NOT NULL DEFAULT 0,
  `wm_set` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wm_hire_set` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wm_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_eite_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_user_id` bigint(50) unsigned NOT NULL DEFAULT 0,
  `wm_quit_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_group` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_soptcheck` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wm_tema` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wm_one` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `qywx_key` varchar(255) NOT NULL,
  `wx_key` varchar(255) NOT NULL,
  PRIMARY KEY (`wm_id`),
  KEY `idx_wm_number` (`wm_number`),
  KEY `idx_wm_key` (`wm_key`),
  KEY `idx_wm_group` (`wm_group`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- One row per legacy person, tied to worker_man by wmd_key = wm_key.
CREATE TABLE IF NOT EXISTS `worker_man_data` (
  `row_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT INVISIBLE,
  `wmd_key` bigint(50) unsigned NOT NULL DEFAULT 0,
  `wmd_name` varchar(50) NOT NULL,
  `wmd_gender` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wmd_age` tinyint(3) unsigned NOT NULL DEFAULT 1,
  `wmd_tel` varchar(25) NOT NULL,
  `wmd_category` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wmd_certificates_type` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `wmd_certificates_number` varbinary(50) DEFAULT NULL,
  `wmd_birthday` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wmd_entry_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wmd_quit_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wmd_eite_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wmd_addrest` varchar(255) DEFAULT NULL,
  `wmd_icon` varchar(255) DEFAULT NULL,
  `wmd_nickname` varchar(255) DEFAULT NULL,
  PRIMARY KEY (`row_id`),
  KEY `idx_wmd_key` (`wmd_key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
