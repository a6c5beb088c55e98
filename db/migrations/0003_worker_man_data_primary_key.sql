-- schemas: master
-- worker_man_data gets a primary key: a cluster that replicates row by row (MariaDB Galera)
-- needs one on every table it writes. The key is a hidden row number, so the legacy columns,
-- SELECT * and INSERT without a column list stay as they were, and duplicate legacy rows are
-- kept. Safe to run again. A table given a primary key of its own beforehand refuses the row
-- number ("there can be only one auto column"): record this script as applied by hand.
ALTER TABLE `worker_man_data`
  ADD COLUMN IF NOT EXISTS `row_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT INVISIBLE FIRST,
  ADD PRIMARY KEY IF NOT EXISTS (`row_id`);
