-- schemas: wechat
-- wechatusers gets a primary key, for the same reason and in the same way as worker_man_data
-- (0003): a hidden row number; u_id keeps WeChat's ids and may repeat. Safe to run again.
ALTER TABLE `wechatusers`
  ADD COLUMN IF NOT EXISTS `row_id` bigint(20) unsigned NOT NULL AUTO_INCREMENT INVISIBLE FIRST,
  ADD PRIMARY KEY IF NOT EXISTS (`row_id`);
