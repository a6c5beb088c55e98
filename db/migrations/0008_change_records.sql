-- schemas: hrdatabase
-- The record of every committed change, written in the change's own transaction, and the feed
-- position each record gets once it is committed. `id` is the order of insertion, which is not
-- the order of commit; `position` is given after commit, in one serialized pass at a time
-- (`change_sequence` holds the last position given), so that a reader following positions
-- never passes a record that commits later. See docs/change-feed.md.
CREATE TABLE IF NOT EXISTS `change_records` (
  `id` bigint(20) unsigned NOT NULL AUTO_INCREMENT,
  `position` bigint(20) unsigned DEFAULT NULL,
  `committed_at` datetime(6) NOT NULL,
  `entity_type` varchar(32) NOT NULL,
  `entity_id` bigint(20) unsigned NOT NULL,
  `entity_key` varchar(100) NOT NULL DEFAULT '',
  `operation` varchar(16) NOT NULL,
  `changes` longtext NOT NULL,
  `actor` varchar(200) NOT NULL,
  `request_id` varchar(100) NOT NULL DEFAULT '',
  PRIMARY KEY (`id`),
  UNIQUE KEY `uq_position` (`position`),
  KEY `idx_entity` (`entity_type`, `entity_id`, `id`),
  KEY `idx_committed_at` (`committed_at`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

CREATE TABLE IF NOT EXISTS `change_sequence` (
  `id` tinyint(3) unsigned NOT NULL,
  `last_position` bigint(20) unsigned NOT NULL,
  PRIMARY KEY (`id`)
) ENGINE=InnoDB DEFAULT CHARSET=utf8mb4;

INSERT IGNORE INTO `change_sequence` (`id`, `last_position`) VALUES (1, 0);
