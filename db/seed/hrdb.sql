-- Demo data of the HR schema for the quick start. Re-loading it resets these rows (fixed ids,
-- REPLACE) and leaves every other row alone. Times are 2026-01-05 09:00:00 UTC.
SET NAMES utf8mb4;

-- Classes 1 and 2 are the group and company classes the service relies on. The kd-... ids are
-- those of the demo Kingdee lists in db/seed/kingdee/, which scripts/run serves.
REPLACE INTO `administrative_organization_type` (`id`, `name`, `time`, `state`, `level`, `kingdeeid`) VALUES
  (1, '集团', 1767603600, 1, 1, 'kd-type-1'),
  (2, '公司', 1767603600, 1, 2, 'kd-type-2'),
  (3, '部门', 1767603600, 1, 3, 'kd-type-3'),
  (4, '班组', 1767603600, 1, 4, 'kd-type-4');

REPLACE INTO `administrative_organization`
  (`id`, `number`, `name`, `superior`, `organization_type`, `abbreviation`, `time`, `state`,
   `wechat_organization_id`, `superior_sun`, `schoole`, `kingdeeid`, `ispower`) VALUES
  (1, 'HX', '恒信集团', 0, 1, '恒信', 1767603600, 1, 1, '', 0, 'kd-org-1', 2),
  (2, 'KJ00', '恒信科技有限公司', 1, 2, '恒信科技', 1767603600, 1, 1, '', 0, 'kd-org-2', 2),
  (3, 'SY01', '恒信商贸有限公司', 1, 2, '恒信商贸', 1767603600, 1, 1, '', 0, 'kd-org-3', 2),
  (4, 'KJ0001', '研发部', 2, 3, '研发', 1767603600, 1, 1, '', 0, 'kd-org-4', 1),
  (5, 'KJ0002', '人力资源部', 2, 3, '人力', 1767603600, 1, 1, '', 0, 'kd-org-5', 1),
  (6, 'SY0101', '销售部', 3, 3, '销售', 1767603600, 1, 1, '', 0, 'kd-org-6', 1),
  (7, 'KJ000101', '平台开发组', 4, 4, '平台组', 1767603600, 1, 1, '', 0, 'kd-org-7', 2);

REPLACE INTO `job_class` (`id`, `name`, `time`, `state`, `kingdeeid`, `kingdeenum`) VALUES
  (1, '管理类', 1767603600, 1, 'kd-class-1', 'JC01'),
  (2, '技术类', 1767603600, 1, 'kd-class-2', 'JC02'),
  (3, '职能类', 1767603600, 1, 'kd-class-3', 'JC03');

REPLACE INTO `duties` (`id`, `name`, `job_type`, `weight`, `time`, `number`, `state`, `kingdeeid`, `kingdeenum`) VALUES
  (1, '总经理', 1, 10, 1767603600, 'ZW001', 1, 'kd-duty-1', 'ZW001'),
  (2, '部门经理', 1, 8, 1767603600, 'ZW002', 1, 'kd-duty-2', 'ZW002'),
  (3, '软件工程师', 2, 5, 1767603600, 'ZW003', 1, 'kd-duty-3', 'ZW003'),
  (4, '人事专员', 3, 3, 1767603600, 'ZW004', 1, 'kd-duty-4', 'ZW004');

REPLACE INTO `position`
  (`id`, `number`, `name`, `duties`, `time`, `state`, `administrative_organization`, `superior`,
   `person_in_charge`, `department`, `menu_permit`, `button_permit`, `school`, `kingdeeid`) VALUES
  (1, 'GW0001', '科技公司总经理', 1, 1767603600, 1, 2, 0, 1, 2, '[1,2,3,4,5]', '[1,2,3,4]', 0, 'kd-pos-1'),
  (2, 'GW0002', '研发部经理', 2, 1767603600, 1, 4, 1, 1, 4, '[1,2,3]', '[1,2,3]', 0, 'kd-pos-2'),
  (3, 'GW0003', '软件工程师', 3, 1767603600, 1, 7, 2, 2, 4, '[1,2]', '[1]', 0, 'kd-pos-3'),
  (4, 'GW0004', '人事专员', 4, 1767603600, 1, 5, 1, 2, 5, '[]', '[]', 0, 'kd-pos-4');

-- API client: userkey demo, password demo123 stored as its keyed digest with the appkey
-- hr-local-appkey.
REPLACE INTO `empoweruser` (`id`, `userkey`, `password`, `name`, `state`, `addtime`, `eitetime`, `verification_code`) VALUES
  (1, 'demo', '6da65af846ae9d2817239baa76e87499', '演示客户端', 1, 1767603600, 1767603600, 'demo-client');

-- Two staff members with personal details; no login password is stored for them.
REPLACE INTO `personnel`
  (`id`, `number`, `name`, `hire_class`, `positionleveles`, `position`, `admin_org`, `company`,
   `emp_type`, `deparment`, `time`, `eite_time`, `job_class`, `position_grade`, `role`, `state`,
   `key`, `is_admin`) VALUES
  (1, 'HX0001', '张伟', 1, 2, 2, 4, 2, 4, '4,7', 1767603600, 1767603600, 1, 3, '1', 1, 17676036001001, 1),
  (2, 'HX0002', '李娜', 1, 4, 4, 5, 2, 3, '5', 1767603600, 1767603600, 3, 1, '', 1, 17676036001002, 1);

REPLACE INTO `personnel_content`
  (`number`, `mobilephone`, `gender`, `entrydate`, `probationperiod`, `planformaldate`, `time`) VALUES
  ('HX0001', '13800000001', 1, 1767603600, 3, 1775379600, 1767603600),
  ('HX0002', '13800000002', 2, 1767603600, 3, 1775379600, 1767603600);
