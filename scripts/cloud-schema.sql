-- The cloud database of 文珞 (Pinwharf) on your own PostgreSQL server. Run once, as the database owner or a
-- superuser, in the database the app connects to; running it again changes nothing:
--
--     psql -v ON_ERROR_STOP=1 -d pinwharf -f scripts/cloud-schema.sql
--
-- Then make one login role per account and let it in:
--
--     CREATE ROLE alice LOGIN PASSWORD '…' IN ROLE pinwharf_client;
--
-- Every private row carries its owner (the login role) and row-level security lets a role see and change its own
-- rows only. The client never creates or alters tables. Whoever administers the server can read every row,
-- encrypted values included: they are protected by the server's access rules, not sealed on the device.

DO $$
BEGIN
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'pinwharf_client') THEN
        CREATE ROLE pinwharf_client NOLOGIN;
    END IF;
END
$$;

CREATE SCHEMA IF NOT EXISTS pinwharf;
REVOKE ALL ON SCHEMA pinwharf FROM PUBLIC;
GRANT USAGE ON SCHEMA pinwharf TO pinwharf_client;

-- A new change tag for every save.
CREATE SEQUENCE IF NOT EXISTS pinwharf.change_tags;
GRANT USAGE ON SEQUENCE pinwharf.change_tags TO pinwharf_client;

-- The private records: key (owner, record name). Dates are seconds since 2001-01-01 UTC.
CREATE TABLE IF NOT EXISTS pinwharf.records (
    owner name NOT NULL DEFAULT current_user,
    record_name text COLLATE "C" NOT NULL,
    record_type text NOT NULL,
    change_tag bigint NOT NULL DEFAULT nextval('pinwharf.change_tags'),
    creator name NOT NULL DEFAULT current_user,
    modified_at double precision NOT NULL,
    fields jsonb NOT NULL DEFAULT '{}'::jsonb,
    payload bytea,
    encrypted_values jsonb NOT NULL DEFAULT '{}'::jsonb,
    PRIMARY KEY (owner, record_name)
);
CREATE INDEX IF NOT EXISTS records_by_type ON pinwharf.records (owner, record_type, record_name);

-- The record types each owner has saved; a query for any other type fails.
CREATE TABLE IF NOT EXISTS pinwharf.record_types (
    owner name NOT NULL DEFAULT current_user,
    record_type text NOT NULL,
    PRIMARY KEY (owner, record_type)
);

-- One user record name per account, made on first read.
CREATE TABLE IF NOT EXISTS pinwharf.accounts (
    owner name PRIMARY KEY DEFAULT current_user,
    user_record_name uuid NOT NULL DEFAULT gen_random_uuid()
);

-- The public side: feedback, which clients may add but never read, change or delete.
CREATE TABLE IF NOT EXISTS pinwharf.feedback (
    record_name text PRIMARY KEY,
    record_type text NOT NULL,
    creator name NOT NULL DEFAULT current_user,
    created_at timestamptz NOT NULL DEFAULT now(),
    fields jsonb NOT NULL DEFAULT '{}'::jsonb
);

REVOKE ALL ON pinwharf.records, pinwharf.record_types, pinwharf.accounts, pinwharf.feedback FROM PUBLIC;
-- A client names the content of a new row only; the server fills in who wrote it (owner, creator), the change
-- tag and the date of feedback, so no row can claim another sender. Revoking first also takes back the
-- whole-table INSERT that older versions of this script granted (revoking a table privilege takes its column
-- privileges with it).
REVOKE INSERT ON pinwharf.records FROM pinwharf_client;
GRANT SELECT ON pinwharf.records TO pinwharf_client;
GRANT INSERT (record_name, record_type, modified_at, fields, payload, encrypted_values) ON pinwharf.records
    TO pinwharf_client;
GRANT UPDATE (change_tag, modified_at, fields, payload, encrypted_values) ON pinwharf.records TO pinwharf_client;
GRANT SELECT, INSERT ON pinwharf.record_types TO pinwharf_client;
GRANT SELECT, INSERT ON pinwharf.accounts TO pinwharf_client;
REVOKE ALL ON pinwharf.feedback FROM pinwharf_client;
GRANT INSERT (record_name, record_type, fields) ON pinwharf.feedback TO pinwharf_client;

ALTER TABLE pinwharf.records ENABLE ROW LEVEL SECURITY;
ALTER TABLE pinwharf.records FORCE ROW LEVEL SECURITY;
ALTER TABLE pinwharf.record_types ENABLE ROW LEVEL SECURITY;
ALTER TABLE pinwharf.record_types FORCE ROW LEVEL SECURITY;
ALTER TABLE pinwharf.accounts ENABLE ROW LEVEL SECURITY;
ALTER TABLE pinwharf.accounts FORCE ROW LEVEL SECURITY;

DROP POLICY IF EXISTS own_rows ON pinwharf.records;
CREATE POLICY own_rows ON pinwharf.records USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON pinwharf.record_types;
CREATE POLICY own_rows ON pinwharf.record_types USING (owner = current_user) WITH CHECK (owner = current_user);
DROP POLICY IF EXISTS own_rows ON pinwharf.accounts;
CREATE POLICY own_rows ON pinwharf.accounts USING (owner = current_user) WITH CHECK (owner = current_user);
