-- schemas: hrdatabase
-- Side tables of the staff list, kept by triggers on `personnel` in the writing transaction, so
-- that every writer (this service, the Kingdee push, the legacy migration, the deployment's own
-- tools) keeps them; TRUNCATE fires no trigger, so a table emptied that way needs this script's
-- fill again (see the operations guide). `personnel` itself is not changed.
--   staff_order       one row per person, keyed in the list's order: company, department list,
--                     administrative organization, position, id;
--   staff_department  the same per element of the person's department list;
--   staff_name_char   the same per distinct character of the name (blanks left out);
--   staff_count       people by state and relation, spread over 8 rows each so that concurrent
--                     writers rarely wait on one row;
--   staff_name_count  the same per name character.
-- The department list is a text: no list (NULL) sorts first (`dept_set` 0), then the lists by
-- their first 255 characters (`dept_key`). A list the keys cannot match exactly (longer than
-- that, or with an element ending in a blank, which a comparison would pad) is flagged
-- (`dept_inexact`): while one exists, the list reads `personnel` as it always did. Text
-- columns take the collation of the `personnel` column they copy, so that they sort and compare
-- alike. Filling takes a read lock on `personnel` for a few seconds per 100 000 people: writers
-- wait, none fails. Needs CREATE ROUTINE, TRIGGER and LOCK TABLES rights: run it as the
-- administrator.
SELECT COLLATION_NAME INTO @hr_dept FROM information_schema.COLUMNS
  WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'personnel' AND COLUMN_NAME = 'deparment';
SELECT COLLATION_NAME INTO @hr_name FROM information_schema.COLUMNS
  WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = 'personnel' AND COLUMN_NAME = 'name';

-- The columns every side table keys on after its own term, in the list's order.
SET @hr_order = CONCAT(
  '`state` tinyint(3) unsigned NOT NULL, `company` bigint(20) unsigned NOT NULL, ',
  '`dept_set` tinyint(1) NOT NULL, `dept_key` varchar(255) COLLATE ', @hr_dept, ' NOT NULL, ',
  '`admin_org` bigint(20) unsigned NOT NULL, `position` bigint(20) unsigned NOT NULL, ',
  '`id` bigint(20) unsigned NOT NULL, `emp_type` tinyint(3) unsigned NOT NULL, ');
SET @hr_order_key = '`state`, `company`, `dept_set`, `dept_key`, `admin_org`, `position`, `id`';

SET @hr_ddl = CONCAT('CREATE TABLE IF NOT EXISTS `staff_order` (', @hr_order,
  '`dept_inexact` tinyint(1) NOT NULL DEFAULT 0, ',
  'UNIQUE KEY `uq_id` (`id`), KEY `idx_dept_inexact` (`dept_inexact`), ',
  'PRIMARY KEY (', @hr_order_key, ')) ENGINE=InnoDB');
PREPARE hr_statement FROM @hr_ddl;
EXECUTE hr_statement;

SET @hr_ddl = CONCAT('CREATE TABLE IF NOT EXISTS `staff_department` (',
  '`dept` varchar(255) COLLATE ', @hr_dept, ' NOT NULL, ', @hr_order,
  'KEY `idx_id` (`id`), PRIMARY KEY (`dept`, ', @hr_order_key, ')) ENGINE=InnoDB');
PREPARE hr_statement FROM @hr_ddl;
EXECUTE hr_statement;

SET @hr_ddl = CONCAT('CREATE TABLE IF NOT EXISTS `staff_name_char` (',
  '`ch` varchar(1) COLLATE ', @hr_name, ' NOT NULL, ', @hr_order,
  'KEY `idx_id` (`id`), PRIMARY KEY (`ch`, ', @hr_order_key, ')) ENGINE=InnoDB');
PREPARE hr_statement FROM @hr_ddl;
EXECUTE hr_statement;

SET @hr_ddl = CONCAT('CREATE TABLE IF NOT EXISTS `staff_name_count` (',
  '`ch` varchar(1) COLLATE ', @hr_name, ' NOT NULL, ',
  '`state` tinyint(3) unsigned NOT NULL, `emp_type` tinyint(3) unsigned NOT NULL, ',
  '`slot` tinyint(3) unsigned NOT NULL, `n` bigint(20) NOT NULL DEFAULT 0, ',
  'PRIMARY KEY (`ch`, `state`, `emp_type`, `slot`)) ENGINE=InnoDB');
PREPARE hr_statement FROM @hr_ddl;
EXECUTE hr_statement;
DEALLOCATE PREPARE hr_statement;

CREATE TABLE IF NOT EXISTS `staff_count` (
  `state` tinyint(3) unsigned NOT NULL,
  `emp_type` tinyint(3) unsigned NOT NULL,
  `slot` tinyint(3) unsigned NOT NULL,
  `n` bigint(20) NOT NULL DEFAULT 0,
  PRIMARY KEY (`state`, `emp_type`, `slot`)
) ENGINE=InnoDB;

DELIMITER $$

-- Adds one person to every side table and to the counts.
CREATE OR REPLACE PROCEDURE `staff_list_add`(p_id BIGINT UNSIGNED, p_state INT, p_emp_type INT,
    p_company BIGINT UNSIGNED, p_deparment TEXT CHARACTER SET utf8mb4,
    p_admin_org BIGINT UNSIGNED, p_position BIGINT UNSIGNED,
    p_name VARCHAR(255) CHARACTER SET utf8mb4)
BEGIN
  DECLARE k VARCHAR(255) CHARACTER SET utf8mb4 DEFAULT IFNULL(LEFT(p_deparment, 255), '');
  DECLARE k_set INT DEFAULT p_deparment IS NOT NULL;
  DECLARE i INT DEFAULT 1;
  DECLARE parts INT DEFAULT 0;
  DECLARE part VARCHAR(255) CHARACTER SET utf8mb4;
  DECLARE c VARCHAR(1) CHARACTER SET utf8mb4;
  DECLARE had INT DEFAULT 0;
  DECLARE has INT DEFAULT 0;
  INSERT IGNORE INTO staff_order (state, company, dept_set, dept_key, admin_org, position, id,
                                  emp_type, dept_inexact)
    VALUES (p_state, p_company, k_set, k, p_admin_org, p_position, p_id, p_emp_type,
            IFNULL(CHAR_LENGTH(p_deparment) > 255 OR p_deparment LIKE '% ,%'
                   OR p_deparment LIKE '% ', 0));
  INSERT INTO staff_count (state, emp_type, slot, n) VALUES (p_state, p_emp_type, p_id % 8, 1)
    ON DUPLICATE KEY UPDATE n = n + 1;
  IF p_deparment IS NOT NULL AND p_deparment <> '' THEN
    SET parts = 1 + CHAR_LENGTH(p_deparment) - CHAR_LENGTH(REPLACE(p_deparment, ',', ''));
    WHILE i <= parts DO
      SET part = LEFT(SUBSTRING_INDEX(SUBSTRING_INDEX(p_deparment, ',', i), ',', -1), 255);
      IF part <> '' THEN
        INSERT IGNORE INTO staff_department (dept, state, company, dept_set, dept_key, admin_org,
                                             position, id, emp_type)
          VALUES (part, p_state, p_company, k_set, k, p_admin_org, p_position, p_id, p_emp_type);
      END IF;
      SET i = i + 1;
    END WHILE;
  END IF;
  -- A character equal to one already stored (by the collation) adds no row and is not counted.
  SET i = 1;
  SET had = (SELECT COUNT(*) FROM staff_name_char WHERE id = p_id);
  WHILE i <= CHAR_LENGTH(p_name) DO
    SET c = SUBSTRING(p_name, i, 1);
    IF TRIM(c) <> '' THEN
      INSERT IGNORE INTO staff_name_char (ch, state, company, dept_set, dept_key, admin_org,
                                          position, id, emp_type)
        VALUES (c, p_state, p_company, k_set, k, p_admin_org, p_position, p_id, p_emp_type);
      SET has = (SELECT COUNT(*) FROM staff_name_char WHERE id = p_id);
      IF has > had THEN
        SET had = has;
        INSERT INTO staff_name_count (ch, state, emp_type, slot, n)
          VALUES (c, p_state, p_emp_type, p_id % 8, 1)
          ON DUPLICATE KEY UPDATE n = n + 1;
      END IF;
    END IF;
    SET i = i + 1;
  END WHILE;
END$$

-- Takes one person out of every side table and the counts, as staff_list_add put it in.
CREATE OR REPLACE PROCEDURE `staff_list_remove`(p_id BIGINT UNSIGNED, p_state INT,
                                                p_emp_type INT)
BEGIN
  IF EXISTS (SELECT 1 FROM staff_order WHERE id = p_id) THEN
    UPDATE staff_count SET n = n - 1
      WHERE state = p_state AND emp_type = p_emp_type AND slot = p_id % 8;
  END IF;
  UPDATE staff_name_count AS t
    JOIN staff_name_char AS c ON c.ch = t.ch AND c.id = p_id
    SET t.n = t.n - 1
    WHERE t.state = p_state AND t.emp_type = p_emp_type AND t.slot = p_id % 8;
  DELETE FROM staff_order WHERE id = p_id;
  DELETE FROM staff_department WHERE id = p_id;
  DELETE FROM staff_name_char WHERE id = p_id;
END$$

CREATE OR REPLACE TRIGGER `staff_list_after_insert` AFTER INSERT ON `personnel` FOR EACH ROW
  CALL staff_list_add(NEW.id, NEW.state, NEW.emp_type, NEW.company, NEW.deparment,
                      NEW.admin_org, NEW.position, NEW.name)$$

CREATE OR REPLACE TRIGGER `staff_list_after_update` AFTER UPDATE ON `personnel` FOR EACH ROW
BEGIN
  -- Compared byte for byte: a change of case or trailing blanks changes the stored key too.
  IF NOT (OLD.id <=> NEW.id AND OLD.state <=> NEW.state AND OLD.emp_type <=> NEW.emp_type
          AND OLD.company <=> NEW.company AND BINARY OLD.deparment <=> BINARY NEW.deparment
          AND OLD.admin_org <=> NEW.admin_org AND OLD.position <=> NEW.position
          AND BINARY OLD.name <=> BINARY NEW.name) THEN
    CALL staff_list_remove(OLD.id, OLD.state, OLD.emp_type);
    CALL staff_list_add(NEW.id, NEW.state, NEW.emp_type, NEW.company, NEW.deparment,
                        NEW.admin_org, NEW.position, NEW.name);
  END IF;
END$$

CREATE OR REPLACE TRIGGER `staff_list_after_delete` AFTER DELETE ON `personnel` FOR EACH ROW
  CALL staff_list_remove(OLD.id, OLD.state, OLD.emp_type)$$

DELIMITER ;

-- The people stored before the triggers, filled in one pass with writers held back meanwhile.
LOCK TABLES `personnel` READ, `personnel` AS p READ, `staff_order` WRITE, `staff_department` WRITE,
  `staff_name_char` WRITE, `staff_count` WRITE, `staff_name_count` WRITE;
DELETE FROM `staff_order`;
DELETE FROM `staff_department`;
DELETE FROM `staff_name_char`;
DELETE FROM `staff_count`;
DELETE FROM `staff_name_count`;
INSERT INTO `staff_order` (state, company, dept_set, dept_key, admin_org, position, id, emp_type,
                           dept_inexact)
  SELECT state, company, deparment IS NOT NULL, IFNULL(LEFT(deparment, 255), ''), admin_org,
         position, id, emp_type, IFNULL(CHAR_LENGTH(deparment) > 255 OR deparment LIKE '% ,%'
                OR deparment LIKE '% ', 0)
  FROM `personnel`;
INSERT IGNORE INTO `staff_department` (dept, state, company, dept_set, dept_key, admin_org,
                                       position, id, emp_type)
  WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 4096)
  SELECT part, state, company, 1, dept_key, admin_org, position, id, emp_type FROM (
    SELECT LEFT(SUBSTRING_INDEX(SUBSTRING_INDEX(p.deparment, ',', k.i), ',', -1), 255) AS part,
           p.state, p.company, LEFT(p.deparment, 255) AS dept_key, p.admin_org, p.position, p.id,
           p.emp_type
    FROM `personnel` AS p
    JOIN k ON k.i <= 1 + CHAR_LENGTH(p.deparment) - CHAR_LENGTH(REPLACE(p.deparment, ',', ''))
  ) AS parts
  WHERE part <> '';
INSERT IGNORE INTO `staff_name_char` (ch, state, company, dept_set, dept_key, admin_org, position,
                                      id, emp_type)
  WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < 255)
  SELECT SUBSTRING(p.name, k.i, 1), p.state, p.company, p.deparment IS NOT NULL,
         IFNULL(LEFT(p.deparment, 255), ''), p.admin_org, p.position, p.id, p.emp_type
  FROM `personnel` AS p
  JOIN k ON k.i <= CHAR_LENGTH(p.name)
  WHERE TRIM(SUBSTRING(p.name, k.i, 1)) <> '';
INSERT INTO `staff_count` (state, emp_type, slot, n)
  SELECT state, emp_type, id % 8, COUNT(*) FROM `staff_order` GROUP BY state, emp_type, id % 8;
INSERT INTO `staff_name_count` (ch, state, emp_type, slot, n)
  SELECT ch, state, emp_type, id % 8, COUNT(*) FROM `staff_name_char`
  GROUP BY ch, state, emp_type, id % 8;
UNLOCK TABLES;
