-- schemas: hrdatabase
-- personnel_change_record.department holds the whole department list of a change (organization
-- ids joined by ","), which outgrows varchar(255). Safe to run again: the same definition
-- changes nothing.
ALTER TABLE `personnel_change_record` MODIFY `department` text DEFAULT '0';
