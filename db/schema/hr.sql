-- schemas: hrdatabase
-- HR schema of the service: organization tables, personnel tables, the API client table and
-- two read-only views. Loaded into its schema by the caller (no CREATE DATABASE / USE here).
-- On a schema that already has these tables `migrate` records this file as the base version
-- without running it; run, it only creates what is missing, and never replaces a view that a
-- deployment defined its own way. The earlier HR schema has the same layout but belongs to the
-- deployment and is only read: `migrate` never runs this file there (hrjin.sql, a link to it,
-- is for building a stand-in, as the test servers do).
-- No foreign or unique keys: references are plain integers and every uniqueness rule is
-- checked by the code that writes. Secondary indexes serve the lookups the handlers and the
-- Kingdee synchronisation make (by kingdeeid, superior, number, person key, ...).

-- ---------------------------------------------------------------- organization tables

CREATE TABLE IF NOT EXISTS `administrative_organization_type` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `name` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` int(1) unsigned NOT NULL DEFAULT 1,
  `level` int(5) unsigned NOT NULL DEFAULT 1,
  `kingdeeid` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_kingdeeid` (`kingdeeid`),
  KEY `idx_name` (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `administrative_organization` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(50) NOT NULL DEFAULT '',
  `name` varchar(255) NOT NULL DEFAULT '',
  `superior` bigint(20) unsigned NOT NULL DEFAULT 0,
  `organization_type` bigint(20) unsigned NOT NULL DEFAULT 0,
  `abbreviation` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` int(1) unsigned NOT NULL DEFAULT 1,
  `wechat_organization_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `superior_sun` mediumtext DEFAULT NULL,
  `schoole` bigint(20) unsigned NOT NULL DEFAULT 0,
  `kingdeeid` varchar(255) DEFAULT '',
  `ispower` int(1) unsigned NOT NULL DEFAULT 2,
  PRIMARY KEY (`id`),
  KEY `idx_number` (`number`),
  KEY `idx_name` (`name`),
  KEY `idx_superior` (`superior`),
  KEY `idx_organization_type` (`organization_type`),
  KEY `idx_kingdeeid` (`kingdeeid`),
  KEY `idx_schoole` (`schoole`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `job_class` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `name` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` int(1) unsigned NOT NULL DEFAULT 1,
  `kingdeeid` varchar(255) DEFAULT '',
  `kingdeenum` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_kingdeeid` (`kingdeeid`),
  KEY `idx_name` (`name`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `duties` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `name` varchar(255) NOT NULL DEFAULT '',
  `job_type` bigint(20) unsigned NOT NULL DEFAULT 0,
  `weight` bigint(20) unsigned NOT NULL DEFAULT 1,
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `number` varchar(50) NOT NULL DEFAULT '',
  `state` int(1) unsigned NOT NULL DEFAULT 1,
  `kingdeeid` varchar(255) DEFAULT '',
  `kingdeenum` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_job_type` (`job_type`),
  KEY `idx_number` (`number`),
  KEY `idx_name` (`name`),
  KEY `idx_kingdeeid` (`kingdeeid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `position` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(50) NOT NULL DEFAULT '',
  `name` varchar(255) NOT NULL DEFAULT '',
  `duties` bigint(20) unsigned NOT NULL DEFAULT 0,
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` int(1) unsigned NOT NULL DEFAULT 1,
  `administrative_organization` bigint(20) unsigned NOT NULL DEFAULT 0,
  `superior` bigint(20) unsigned NOT NULL DEFAULT 0,
  `person_in_charge` int(1) unsigned NOT NULL DEFAULT 2,
  `department` bigint(20) unsigned NOT NULL DEFAULT 0,
  `menu_permit` longtext DEFAULT NULL,
  `button_permit` longtext DEFAULT NULL,
  `school` bigint(20) unsigned NOT NULL DEFAULT 0,
  `kingdeeid` varchar(255) DEFAULT '',
  PRIMARY KEY (`id`),
  KEY `idx_number` (`number`),
  KEY `idx_name` (`name`),
  KEY `idx_duties` (`duties`),
  KEY `idx_administrative_organization` (`administrative_organization`),
  KEY `idx_superior` (`superior`),
  KEY `idx_department` (`department`),
  KEY `idx_school` (`school`),
  KEY `idx_kingdeeid` (`kingdeeid`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- Every duty paired with its duty class; a duty whose class is gone keeps NULL class columns.
CREATE VIEW IF NOT EXISTS `duties_class_leve` AS
SELECT
  `d`.`id` AS `d_id`,
  `d`.`name` AS `d_name`,
  `d`.`weight` AS `d_weight`,
  `d`.`number` AS `d_num`,
  `d`.`state` AS `d_state`,
  `d`.`kingdeeid` AS `d_king`,
  `c`.`id` AS `c_id`,
  `c`.`name` AS `c_name`
FROM `duties` AS `d`
LEFT JOIN `job_class` AS `c` ON `c`.`id` = `d`.`job_type`;

-- Organizations with the name and level of their class, in organization id order.
CREATE VIEW IF NOT EXISTS `orglist` AS
SELECT
  `o`.`id` AS `id`,
  `o`.`number` AS `number`,
  `o`.`name` AS `name`,
  `o`.`superior` AS `superior`,
  IFNULL(`t`.`name`, '') AS `typename`,
  IFNULL(`t`.`level`, 1) AS `level`,
  `o`.`state` AS `state`
FROM `administrative_organization` AS `o`
LEFT JOIN `administrative_organization_type` AS `t` ON `t`.`id` = `o`.`organization_type`;

-- ---------------------------------------------------------------- personnel tables

CREATE TABLE IF NOT EXISTS `personnel` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `name` varchar(255) NOT NULL DEFAULT '',
  `hire_class` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `positionleveles` bigint(20) unsigned NOT NULL DEFAULT 0,
  `position` bigint(20) unsigned NOT NULL DEFAULT 0,
  `admin_org` bigint(20) unsigned NOT NULL DEFAULT 0,
  `company` bigint(20) unsigned NOT NULL DEFAULT 0,
  `emp_type` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `deparment` text DEFAULT NULL,
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `eite_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `job_class` bigint(20) unsigned NOT NULL DEFAULT 2,
  `position_grade` bigint(20) unsigned NOT NULL DEFAULT 0,
  `role` longtext DEFAULT NULL,
  `wechat` varchar(255) NOT NULL DEFAULT '',
  `work_wechat` varchar(255) NOT NULL DEFAULT '',
  `icon` varchar(255) NOT NULL DEFAULT '',
  `password` varchar(255) NOT NULL DEFAULT '',
  `state` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  `is_admin` tinyint(1) unsigned NOT NULL DEFAULT 1,
  PRIMARY KEY (`id`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`),
  KEY `idx_position` (`position`),
  KEY `idx_admin_org` (`admin_org`),
  KEY `idx_company` (`company`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `person_archives` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `name` varchar(255) NOT NULL DEFAULT '',
  `icon` varchar(255) NOT NULL DEFAULT '',
  `hire_class` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `emp_type` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `company` bigint(20) unsigned NOT NULL DEFAULT 0,
  `maindeparment` bigint(20) unsigned NOT NULL DEFAULT 0,
  `deparment` text DEFAULT NULL,
  `admin_org` bigint(20) unsigned NOT NULL DEFAULT 0,
  `position` bigint(20) unsigned NOT NULL DEFAULT 0,
  `job_class` bigint(20) unsigned NOT NULL DEFAULT 2,
  `job_id` bigint(20) unsigned NOT NULL DEFAULT 0,
  `job_leve` bigint(20) unsigned NOT NULL DEFAULT 0,
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `eite_time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `wechat` varchar(255) NOT NULL DEFAULT '',
  `work_wechat` varchar(255) NOT NULL DEFAULT '',
  `state` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  `is_admin` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `password` varchar(255) NOT NULL DEFAULT '',
  `role` longtext DEFAULT NULL,
  PRIMARY KEY (`id`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- At most one row per staff number: the number is the primary key.
CREATE TABLE IF NOT EXISTS `personnel_content` (
  `number` varchar(30) NOT NULL,
  `idcardno` varchar(50) NOT NULL DEFAULT '',
  `passportno` varchar(50) NOT NULL DEFAULT '',
  `globalroaming` varchar(50) NOT NULL DEFAULT '',
  `mobilephone` varchar(50) NOT NULL DEFAULT '',
  `email` varchar(255) NOT NULL DEFAULT '',
  `gender` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `birthday` bigint(20) unsigned NOT NULL DEFAULT 0,
  `myfolk` varchar(50) NOT NULL DEFAULT '',
  `nativeplace` varchar(255) NOT NULL DEFAULT '',
  `idcardstartdate` bigint(20) unsigned NOT NULL DEFAULT 0,
  `idcardenddate` bigint(20) unsigned NOT NULL DEFAULT 0,
  `idcardaddress` varchar(255) NOT NULL DEFAULT '',
  `idcardIssued` varchar(255) NOT NULL DEFAULT '',
  `health` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `maritalstatus` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `internaltelephone` varchar(255) NOT NULL DEFAULT '',
  `currentresidence` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `constellationing` tinyint(3) unsigned DEFAULT NULL,
  `isdoubleworker` tinyint(1) unsigned DEFAULT 1,
  `isveterans` tinyint(1) unsigned DEFAULT 1,
  `veteransnumber` varchar(255) DEFAULT '',
  `jobstartdate` bigint(20) unsigned DEFAULT 0,
  `entrydate` bigint(20) unsigned DEFAULT 0,
  `probationperiod` int(5) unsigned DEFAULT 0,
  `planformaldate` bigint(20) unsigned DEFAULT 0,
  `political_outlook` tinyint(3) unsigned DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `personnel_education` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `education` int(5) unsigned DEFAULT 1,
  `graduation_school` varchar(255) DEFAULT '',
  `subject` varchar(255) DEFAULT '',
  `admission_time` bigint(20) unsigned DEFAULT 0,
  `graduation_time` bigint(20) unsigned DEFAULT 0,
  `time` bigint(20) unsigned DEFAULT 0,
  `level` tinyint(1) unsigned DEFAULT 1,
  `academic_degree` tinyint(2) unsigned DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`, `number`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `emergency_contact` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `name` varchar(255) NOT NULL DEFAULT '',
  `relationship` varchar(255) NOT NULL DEFAULT '',
  `tel` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`, `number`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `family_members` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `relation` varchar(255) NOT NULL DEFAULT '',
  `name` varchar(255) NOT NULL DEFAULT '',
  `company` varchar(255) NOT NULL DEFAULT '',
  `deparment` varchar(255) NOT NULL DEFAULT '',
  `postnme` varchar(255) NOT NULL DEFAULT '',
  `tel` varchar(255) NOT NULL DEFAULT '',
  `political_outlook` int(3) unsigned NOT NULL DEFAULT 1,
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`, `number`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `double_worker` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `name` varchar(255) NOT NULL DEFAULT '',
  `company` varchar(255) NOT NULL DEFAULT '',
  `department` varchar(255) NOT NULL DEFAULT '',
  `position` varchar(255) NOT NULL DEFAULT '',
  `tel` varchar(255) NOT NULL DEFAULT '',
  `time` bigint(20) unsigned NOT NULL DEFAULT 0,
  `state` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`, `number`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `personnel_change_record` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `number` varchar(30) NOT NULL,
  `type` tinyint(1) unsigned DEFAULT 1,
  `reason` text DEFAULT NULL,
  `position` bigint(20) unsigned DEFAULT 0,
  `job_id` bigint(20) unsigned DEFAULT 0,
  `job_level` bigint(20) unsigned DEFAULT 0,
  `job_class` bigint(20) unsigned DEFAULT 0,
  `company` bigint(20) unsigned DEFAULT 0,
  `main_department` bigint(20) unsigned DEFAULT 0,
  `department` text DEFAULT '0',
  `adminorg` bigint(20) unsigned DEFAULT 0,
  `time` bigint(20) unsigned DEFAULT 0,
  `key` bigint(50) unsigned NOT NULL DEFAULT 0,
  PRIMARY KEY (`id`),
  KEY `idx_number` (`number`),
  KEY `idx_key` (`key`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

-- ---------------------------------------------------------------- API clients

-- Client systems that may obtain API tokens; password holds the keyed digest, never the text.
CREATE TABLE IF NOT EXISTS `empoweruser` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `userkey` varchar(255) NOT NULL,
  `password` varchar(255) NOT NULL DEFAULT '',
  `name` varchar(255) NOT NULL DEFAULT '',
  `state` tinyint(1) unsigned NOT NULL DEFAULT 1,
  `addtime` bigint(20) unsigned NOT NULL DEFAULT 0,
  `eitetime` bigint(20) unsigned NOT NULL DEFAULT 0,
  `verification_code` mediumtext DEFAULT NULL,
  PRIMARY KEY (`id`),
  -- Serves the token check's lookup by account and password digest. Not unique: the rows are
  -- maintained outside the service, and nothing here relies on one row per pair.
  KEY `idx_userkey_password` (`userkey`, `password`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;
