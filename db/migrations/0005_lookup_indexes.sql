-- schemas: hrdatabase
-- The secondary indexes of the HR schema file, for an HR schema that was not built from it: a
-- deployment's own tables, recorded as the base version without running it, have only their
-- primary keys, so every lookup by Kingdee id, superior, number or person key would read the
-- whole table. Indexes already there under these names are kept; running it again changes
-- nothing. Needs ALTER rights: run it as the administrator.
ALTER TABLE `administrative_organization_type`
  ADD INDEX IF NOT EXISTS `idx_kingdeeid` (`kingdeeid`),
  ADD INDEX IF NOT EXISTS `idx_name` (`name`);

ALTER TABLE `administrative_organization`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_name` (`name`),
  ADD INDEX IF NOT EXISTS `idx_superior` (`superior`),
  ADD INDEX IF NOT EXISTS `idx_organization_type` (`organization_type`),
  ADD INDEX IF NOT EXISTS `idx_kingdeeid` (`kingdeeid`),
  ADD INDEX IF NOT EXISTS `idx_schoole` (`schoole`);

ALTER TABLE `job_class`
  ADD INDEX IF NOT EXISTS `idx_kingdeeid` (`kingdeeid`),
  ADD INDEX IF NOT EXISTS `idx_name` (`name`);

ALTER TABLE `duties`
  ADD INDEX IF NOT EXISTS `idx_job_type` (`job_type`),
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_name` (`name`),
  ADD INDEX IF NOT EXISTS `idx_kingdeeid` (`kingdeeid`);

ALTER TABLE `position`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_name` (`name`),
  ADD INDEX IF NOT EXISTS `idx_duties` (`duties`),
  ADD INDEX IF NOT EXISTS `idx_administrative_organization` (`administrative_organization`),
  ADD INDEX IF NOT EXISTS `idx_superior` (`superior`),
  ADD INDEX IF NOT EXISTS `idx_department` (`department`),
  ADD INDEX IF NOT EXISTS `idx_school` (`school`),
  ADD INDEX IF NOT EXISTS `idx_kingdeeid` (`kingdeeid`);

ALTER TABLE `personnel`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`),
  ADD INDEX IF NOT EXISTS `idx_position` (`position`),
  ADD INDEX IF NOT EXISTS `idx_admin_org` (`admin_org`),
  ADD INDEX IF NOT EXISTS `idx_company` (`company`);

ALTER TABLE `person_archives`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `personnel_content`
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `personnel_education`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `emergency_contact`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `family_members`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `double_worker`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);

ALTER TABLE `personnel_change_record`
  ADD INDEX IF NOT EXISTS `idx_number` (`number`),
  ADD INDEX IF NOT EXISTS `idx_key` (`key`);
