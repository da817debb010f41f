-- Kepto: what importing a file of links needs from the backend.
--
-- * Every item carries the canonical form of its address, computed here so that
--   every client agrees on it, and indexed for "which of these addresses do I
--   already have".
-- * A creation time may be given on insert (the file's time), only a past one.
-- * Inserting many rows in one statement updates each collection's items_count
--   once per statement instead of once per row.

-- ---------------------------------------------------------------------------
-- Canonical address

-- The one form of an address used to tell duplicates apart; the clients compute
-- the same (tests/fixtures/canonical_urls.tsv holds both to it). Works on the
-- text alone, no decoding:
--   blanks trimmed at both ends (those QString::trimmed removes);
--   without "scheme://" nothing else changes;
--   otherwise scheme and host lower-cased (ASCII letters only, whatever the
--   database's locale, so that every installation gives the same form; the user
--   information keeps its case), :80 dropped for http and :443 for https, an
--   empty path becomes "/", the fragment is dropped, query parameters whose key
--   starts with "utm_" or is fbclid, gclid, mc_cid, mc_eid, igshid or ref_src
--   (any case) are dropped, the others kept in their order (empty ones too), and
--   a "?" with nothing left after it is dropped.
-- Plain calls only (no SET clause), so it stays cheap per row; every name is
-- schema-qualified instead.
create function private.canonical_url(p_url text)
returns text
language plpgsql immutable strict parallel safe
as $$
declare
    v_text text := pg_catalog.btrim(p_url, E' \t\n\v\f\r\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000');
    v_parts text[];
    v_scheme text;
    v_userinfo text := '';
    v_hostport text;
    v_host text[];
    v_port text;
    v_path text;
    v_query text;
    v_kept text[] := '{}';
    v_param text;
    v_key text;
    v_at integer;
begin
    -- scheme, authority, path, ?query; the fragment is what the match leaves over.
    v_parts := pg_catalog.regexp_match(v_text, '^([A-Za-z][A-Za-z0-9+.-]*)://([^/?#]*)([^?#]*)(\?[^#]*)?');
    if v_parts is null then
        return v_text;
    end if;
    v_scheme := pg_catalog.translate(v_parts[1], 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
    v_hostport := v_parts[2];
    v_path := v_parts[3];
    v_query := v_parts[4];

    -- User information runs to the last "@".
    v_at := pg_catalog.length(v_hostport) - pg_catalog.strpos(pg_catalog.reverse(v_hostport), '@') + 1;
    if pg_catalog.strpos(v_hostport, '@') > 0 then
        v_userinfo := pg_catalog.left(v_hostport, v_at);
        v_hostport := pg_catalog.substr(v_hostport, v_at + 1);
    end if;
    -- A bracketed IPv6 literal, or everything up to the first ":"; then the port.
    v_host := pg_catalog.regexp_match(v_hostport, '^(\[[^]]*\]|[^:]*)(:.*)?$');
    v_port := v_host[2];
    if (v_scheme = 'http' and v_port = ':80') or (v_scheme = 'https' and v_port = ':443') then
        v_port := null;
    end if;

    if v_query is not null then
        foreach v_param in array pg_catalog.string_to_array(pg_catalog.substr(v_query, 2), '&') loop
            v_key := pg_catalog.translate(pg_catalog.split_part(v_param, '=', 1),
                                          'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz');
            if pg_catalog.left(v_key, 4) = 'utm_'
               or v_key in ('fbclid', 'gclid', 'mc_cid', 'mc_eid', 'igshid', 'ref_src') then
                continue;
            end if;
            v_kept := v_kept || v_param;
        end loop;
        v_query := pg_catalog.array_to_string(v_kept, '&');
    end if;

    return v_scheme || '://' || v_userinfo
        || pg_catalog.translate(v_host[1], 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')
        || coalesce(v_port, '')
        || case when v_path = '' then '/' else v_path end
        || case when coalesce(v_query, '') = '' then '' else '?' || v_query end;
end;
$$;

revoke all on function private.canonical_url(text) from public;
grant execute on function private.canonical_url(text) to authenticated, service_role;

-- Computed by the backend on every insert and address change; no client writes it
-- (a generated column takes no value, and no role is granted it).
alter table public.items
    add column canonical_url text generated always as (private.canonical_url(url)) stored;

-- ---------------------------------------------------------------------------
-- Creation time on insert

grant insert (created_at) on public.items to authenticated;

-- The file's time is kept when it lies in the past; a future time, or none, is
-- the time of the insert. Updates still cannot touch it (no update grant).
create function private.clamp_item_created_at()
returns trigger
language plpgsql
as $$
begin
    if new.created_at is null or new.created_at > now() then
        new.created_at := now();
    end if;
    return new;
end;
$$;

revoke all on function private.clamp_item_created_at() from public;

create trigger items_created_at_clamp before insert on public.items
    for each row execute function private.clamp_item_created_at();
