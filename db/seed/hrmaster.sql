-- Demo data of the main schema: a small menu tree with buttons and two legacy staff members
-- of group 3 (the group the legacy migration reads). Re-loading resets these rows only.
SET NAMES utf8mb4;

REPLACE INTO `system_menu`
  (`m_id`, `m_title`, `m_steat`, `m_parent`, `m_url`, `m_time`, `m_eite_time`, `m_user_id`, `m_sort`) VALUES
  (1, '组织管理', 1, 0, '/org', 1767603600, 1767603600, 0, 1),
  (2, '行政组织', 1, 1, '/org/gov', 1767603600, 1767603600, 0, 1),
  (3, '职位管理', 1, 1, '/org/position', 1767603600, 1767603600, 0, 2),
  (4, '人员管理', 1, 0, '/staff', 1767603600, 1767603600, 0, 2),
  (5, '人员列表', 1, 4, '/staff/list', 1767603600, 1767603600, 0, 1);

REPLACE INTO `menu_operation` (`oper_id`, `menu_id`, `oper_title`) VALUES
  (1, 2, '新增'),
  (2, 2, '编辑'),
  (3, 3, '新增'),
  (4, 5, '查看');

-- Legacy passwords are kept in the older store's own form; the service only copies them.
REPLACE INTO `worker_man`
  (`wm_id`, `wm_number`, `wm_pwd`, `wm_bf_id`, `wm_ws_id`, `wm_pt_id`, `wm_key`, `wm_set`,
   `wm_hire_set`, `wm_time`, `wm_eite_time`, `wm_user_id`, `wm_quit_time`, `wm_group`,
   `wm_soptcheck`, `wm_tema`, `wm_one`, `qywx_key`, `wx_key`) VALUES
  (1, '100001', 'legacy-demo-1', 0, 0, 0, 17676036001001, 1, 1, 1767603600, 1767603600, 0, 0, 3, 1, 0, 1, 'zhangwei', ''),
  (2, '100002', 'legacy-demo-2', 0, 0, 0, 17676036001002, 1, 1, 1767603600, 1767603600, 0, 0, 3, 1, 0, 1, 'lina', '');

-- worker_man_data has no primary key: clear the demo keys before inserting them again.
DELETE FROM `worker_man_data` WHERE `wmd_key` IN (17676036001001, 17676036001002);
INSERT INTO `worker_man_data`
  (`wmd_key`, `wmd_name`, `wmd_gender`, `wmd_age`, `wmd_tel`, `wmd_category`, `wmd_certificates_type`,
   `wmd_certificates_number`, `wmd_birthday`, `wmd_entry_time`, `wmd_quit_time`, `wmd_eite_time`,
   `wmd_addrest`, `wmd_icon`, `wmd_nickname`) VALUES
  (17676036001001, '张伟', 1, 34, '13800000001', 1, 1, '110101199001010011', 631152000, 1577836800, 0, 1767603600, '北京市', '', '阿伟'),
  (17676036001002, '李娜', 2, 29, '13800000002', 1, 1, '110101199501010022', 788918400, 1609459200, 0, 1767603600, '上海市', '', '');
