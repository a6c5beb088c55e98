-- schemas: hrdatabase
-- empoweruser: the index on (userkey, password) is an ordinary, non-unique one. Runs on the HR
-- schema whatever the table had before: the unique key of earlier versions of this service,
-- the older index on userkey, or no index at all. Running it again changes nothing. Needs ALTER
-- rights: run it as the administrator.
ALTER TABLE `empoweruser`
  DROP INDEX IF EXISTS `uq_userkey_password`,
  DROP INDEX IF EXISTS `idx_userkey`,
  ADD INDEX IF NOT EXISTS `idx_userkey_password` (`userkey`, `password`);
