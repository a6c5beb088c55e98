-- schemas: hrdatabase master wechat
-- An index for every lookup by column that the routes and the nightly synchronisation make,
-- whatever the schema's indexes are called: a table that already has an index leading with the
-- looked-up column keeps it and gets nothing, one without gets an index of ours (`hr_` and the
-- column). A deployment's own tables may index a column under a name of their own, or not at
-- all (worker_man by staff number, personnel_content by staff number where the number is not
-- the primary key), and the Kingdee push would then read whole tables for every person. Filters
-- on a state alone are left out: it has two or three values, and an index on it is not chosen.
-- Each schema gets the lookups of its own tables; tables it does not have, views, and columns
-- an older table lacks are passed over. Running it again changes nothing. Needs ALTER, CREATE
-- ROUTINE and ALTER ROUTINE rights (a helper procedure lives here while it runs): run it as the
-- administrator.
DROP PROCEDURE IF EXISTS `hr_index_lookup`;

DELIMITER $$
-- Adds `hr_<column>` on tbl (col) unless an index of the table starts with col. A text too long
-- for a whole index is indexed by its first 191 characters, which still serve an equality.
CREATE PROCEDURE `hr_index_lookup`(IN tbl VARCHAR(64), IN col VARCHAR(64))
BEGIN
  DECLARE found INT DEFAULT 0;
  DECLARE part VARCHAR(8);
  SELECT COUNT(*), MAX(IF(c.CHARACTER_OCTET_LENGTH > 3072, '(191)', '')) INTO found, part
    FROM information_schema.COLUMNS c
    JOIN information_schema.TABLES t
      ON t.TABLE_SCHEMA = c.TABLE_SCHEMA AND t.TABLE_NAME = c.TABLE_NAME
   WHERE c.TABLE_SCHEMA = DATABASE() AND c.TABLE_NAME = tbl AND c.COLUMN_NAME = col
     AND t.TABLE_TYPE = 'BASE TABLE';
  IF found = 1 AND NOT EXISTS (SELECT 1 FROM information_schema.STATISTICS
                               WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = tbl
                                 AND SEQ_IN_INDEX = 1 AND COLUMN_NAME = col
                                 AND INDEX_TYPE IN ('BTREE', 'HASH')) THEN
    SET @hr_index_lookup = CONCAT('ALTER TABLE `', tbl, '` ADD INDEX IF NOT EXISTS `hr_', col,
                                  '` (`', col, '`', part, ')');
    PREPARE add_index FROM @hr_index_lookup;
    EXECUTE add_index;
    DEALLOCATE PREPARE add_index;
    SET @hr_index_lookup = NULL;
  END IF;
END$$
DELIMITER ;

-- master: the push's legacy user by staff number; the legacy migration's people by group, their
-- details by person key; the buttons of the menus.
CALL hr_index_lookup('worker_man', 'wm_number');
CALL hr_index_lookup('worker_man', 'wm_group');
CALL hr_index_lookup('worker_man_data', 'wmd_key');
CALL hr_index_lookup('menu_operation', 'menu_id');

-- wechat: the legacy migration's pictures by WeChat Work user.
CALL hr_index_lookup('wechatusers', 'userid');

-- HR, organizations: the push's references and the synchronisation by Kingdee id; the code,
-- name and superior checks of the writes; the list filters; the legacy migration's workshops
-- and posts (schoole, school).
CALL hr_index_lookup('administrative_organization', 'kingdeeid');
CALL hr_index_lookup('administrative_organization', 'number');
CALL hr_index_lookup('administrative_organization', 'name');
CALL hr_index_lookup('administrative_organization', 'superior');
CALL hr_index_lookup('administrative_organization', 'organization_type');
CALL hr_index_lookup('administrative_organization', 'schoole');
CALL hr_index_lookup('administrative_organization_type', 'kingdeeid');
CALL hr_index_lookup('administrative_organization_type', 'name');
CALL hr_index_lookup('job_class', 'kingdeeid');
CALL hr_index_lookup('job_class', 'name');
CALL hr_index_lookup('duties', 'kingdeeid');
CALL hr_index_lookup('duties', 'name');
CALL hr_index_lookup('duties', 'job_type');
CALL hr_index_lookup('position', 'kingdeeid');
CALL hr_index_lookup('position', 'number');
CALL hr_index_lookup('position', 'name');
CALL hr_index_lookup('position', 'duties');
CALL hr_index_lookup('position', 'administrative_organization');
CALL hr_index_lookup('position', 'department');
CALL hr_index_lookup('position', 'school');

-- HR, people: the push finds a person's rows by staff number and by person key; staff
-- creation and the legacy migration check numbers; the staff list joins the details on the
-- number and filters on the assignment; the token check finds the client account.
CALL hr_index_lookup('personnel', 'number');
CALL hr_index_lookup('personnel', 'company');
CALL hr_index_lookup('personnel', 'admin_org');
CALL hr_index_lookup('personnel', 'position');
CALL hr_index_lookup('person_archives', 'number');
CALL hr_index_lookup('personnel_content', 'number');
CALL hr_index_lookup('personnel_content', 'key');
CALL hr_index_lookup('double_worker', 'number');
CALL hr_index_lookup('double_worker', 'key');
CALL hr_index_lookup('emergency_contact', 'number');
CALL hr_index_lookup('emergency_contact', 'key');
CALL hr_index_lookup('family_members', 'number');
CALL hr_index_lookup('family_members', 'key');
CALL hr_index_lookup('personnel_education', 'number');
CALL hr_index_lookup('personnel_education', 'key');
CALL hr_index_lookup('empoweruser', 'userkey');

DROP PROCEDURE IF EXISTS `hr_index_lookup`;
