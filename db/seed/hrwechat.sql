-- Demo data of the WeChat Work schema: the members matching the two legacy staff members.
-- wechatusers has no primary key: clear the demo ids before inserting them again.
SET NAMES utf8mb4;

DELETE FROM `wechatusers` WHERE `u_id` IN (1, 2);
INSERT INTO `wechatusers`
  (`u_id`, `userid`, `name`, `department`, `position`, `mobile`, `gender`, `email`, `avatar`, `status`,
   `extattr`, `main_department`, `qr_code`, `is_leader_in_dept`, `thumb_avatar`, `user_number`,
   `sys_bf`, `sys_ws`, `sys_ps`, `wm_tema`, `is_admin`, `is_role`, `pwd`, `time`) VALUES
  (1, 'zhangwei', '张伟', '[4]', '软件工程师', '13800000001', 1, 'zhangwei@example.com', '', 1,
   NULL, 4, NULL, '[0]', '', '100001', 0, 0, 0, 0, 1, 0, '', 1767603600),
  (2, 'lina', '李娜', '[5]', '人事专员', '13800000002', 2, 'lina@example.com', '', 1,
   NULL, 5, NULL, '[0]', '', '100002', 0, 0, 0, 0, 1, 0, '', 1767603600);
