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

-- The one form of an address used to tell duplicates apart; app/core/canonical_url.cpp
-- computes the same, step for step (tests/fixtures/canonical_urls.tsv holds both to
-- it). Works on the text alone, no decoding:
--   blanks trimmed at both ends (those QString::trimmed removes);
--   without "://" nothing else changes;
--   otherwise what precedes the first "://" is the scheme, lower-cased; the authority
--   runs to the first "/", "?" or "#"; its user information (to the last "@") keeps
--   its case; the host (a bracketed literal, or up to the first ":") is lower-cased;
--   :80 is dropped for http and :443 for https; an empty path becomes "/"; the
--   fragment is dropped; query parameters whose key starts with "utm_" or is fbclid,
--   gclid, mc_cid, mc_eid, igshid or ref_src (any case) are dropped, the others kept
--   in their order (empty ones too), and a "?" with nothing left after it is dropped.
-- lower() follows the database's locale: under the UTF-8 locales of localbase and
-- hosted projects it lowers every letter as QString::toLower does, apart from the few
-- that lower to two characters ("İ").
-- Plain calls only (no SET clause), so it stays cheap per row; every name is
-- schema-qualified instead. Plain string functions, no regular expressions: one with
-- four captures cost a quarter of a millisecond a row.
create function private.canonical_url(p_url text)
returns text
language plpgsql immutable strict parallel safe
as $$
declare
    v_text text := pg_catalog.btrim(p_url, E' \t\n\u000b\f\r\u0085\u00a0\u1680\u2000\u2001\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200a\u2028\u2029\u202f\u205f\u3000');
    v_scheme text;
    v_rest text;
    v_authority text;
    v_tail text;
    v_userinfo text := '';
    v_host text;
    v_port text;
    v_path text;
    v_query text;
    v_kept text[] := '{}';
    v_param text;
    v_key text;
    v_at integer;
begin
    v_at := pg_catalog.strpos(v_text, '://');
    if v_at = 0 then
        return v_text;
    end if;
    v_scheme := pg_catalog.lower(pg_catalog.left(v_text, v_at - 1));
    v_rest := pg_catalog.substr(v_text, v_at + 3);

    -- The authority ends at the first "/", "?" or "#".
    v_at := pg_catalog.length(v_rest) + 1;
    if pg_catalog.strpos(v_rest, '/') > 0 then
        v_at := least(v_at, pg_catalog.strpos(v_rest, '/'));
    end if;
    if pg_catalog.strpos(v_rest, '?') > 0 then
        v_at := least(v_at, pg_catalog.strpos(v_rest, '?'));
    end if;
    if pg_catalog.strpos(v_rest, '#') > 0 then
        v_at := least(v_at, pg_catalog.strpos(v_rest, '#'));
    end if;
    v_authority := pg_catalog.left(v_rest, v_at - 1);
    v_tail := pg_catalog.substr(v_rest, v_at);

    -- User information runs to the last "@".
    v_at := pg_catalog.strpos(pg_catalog.reverse(v_authority), '@');
    if v_at > 0 then
        v_userinfo := pg_catalog.left(v_authority, pg_catalog.length(v_authority) - v_at + 1);
        v_authority := pg_catalog.right(v_authority, v_at - 1);
    end if;
    -- A bracketed literal to its "]" (all of it when unclosed), or up to the first ":".
    if pg_catalog.left(v_authority, 1) = '[' then
        v_at := pg_catalog.strpos(v_authority, ']');
        if v_at = 0 then
            v_at := pg_catalog.length(v_authority);
        end if;
    else
        v_at := pg_catalog.strpos(v_authority, ':');
        v_at := case when v_at = 0 then pg_catalog.length(v_authority) else v_at - 1 end;
    end if;
    v_host := pg_catalog.lower(pg_catalog.left(v_authority, v_at));
    v_port := pg_catalog.substr(v_authority, v_at + 1);
    if (v_scheme = 'http' and v_port = ':80') or (v_scheme = 'https' and v_port = ':443') then
        v_port := '';
    end if;

    v_at := pg_catalog.strpos(v_tail, '#');
    if v_at > 0 then
        v_tail := pg_catalog.left(v_tail, v_at - 1);
    end if;
    v_at := pg_catalog.strpos(v_tail, '?');
    if v_at > 0 then
        v_path := pg_catalog.left(v_tail, v_at - 1);
        foreach v_param in array pg_catalog.string_to_array(pg_catalog.substr(v_tail, v_at + 1), '&') loop
            v_key := pg_catalog.lower(pg_catalog.split_part(v_param, '=', 1));
            if pg_catalog.left(v_key, 4) = 'utm_'
               or v_key in ('fbclid', 'gclid', 'mc_cid', 'mc_eid', 'igshid', 'ref_src') then
                continue;
            end if;
            v_kept := v_kept || v_param;
        end loop;
        v_query := pg_catalog.array_to_string(v_kept, '&');
    else
        v_path := v_tail;
    end if;

    return v_scheme || '://' || v_userinfo || v_host || v_port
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

-- "Which of these addresses does the user already have among live items", asked
-- with up to 1,000 addresses at a time. Under row security the read policy's test
-- (the item's collection among those the user may use) is a subquery, which cannot
-- be an index condition; the address comparison is leakproof and can. So the
-- address leads: every lookup is a few index probes, and only the rows found are
-- checked against the policy. Led by the collection (the per-owner shape), the same
-- lookup of 1,000 addresses read the whole index: 8.9 s against 14 ms, for a user
-- with 100,000 items among 300,000.
create index items_canonical_url_idx on public.items (canonical_url)
    where deleted_at is null;

-- One live item per address among those given that the caller may read (row
-- security decides), in a live collection, the oldest first. A procedure rather
-- than a filtered read:
-- the addresses travel in the body, where an in.(...) filter of a thousand of them
-- would outgrow what gateways accept in a URL.
create function public.find_saved(p_canonical_urls text[])
returns table (canonical_url text, item_id uuid, collection_id uuid)
language sql stable security invoker
set search_path = ''
as $$
    select distinct on (i.canonical_url) i.canonical_url, i.id, i.collection_id
    from public.items i
    join public.collections c on c.id = i.collection_id
    where i.canonical_url = any (p_canonical_urls)
      and i.deleted_at is null
      and c.deleted_at is null
    order by i.canonical_url, i.created_at, i.id;
$$;

revoke all on function public.find_saved(text[]) from public, anon, authenticated;
grant execute on function public.find_saved(text[]) to authenticated;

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

-- ---------------------------------------------------------------------------
-- items_count for many rows at once

-- Counted per row, an insert of 1,000 items into one collection updated its row
-- 1,000 times within one transaction: every version stayed until the commit, so
-- the statement slowed down and left the collections table hundreds of pages
-- long. Inserts and deletes now count per statement, from the rows they touched;
-- moves and soft deletes (one row at a time) keep the per-row trigger.
create function private.sync_items_count_inserted()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    update public.collections c
    set items_count = c.items_count + n.added
    from (select i.collection_id, count(*) as added
          from inserted i
          where i.deleted_at is null
          group by i.collection_id) n
    where c.id = n.collection_id;
    return null;
end;
$$;

create function private.sync_items_count_deleted()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    update public.collections c
    set items_count = c.items_count - n.removed
    from (select d.collection_id, count(*) as removed
          from deleted d
          where d.deleted_at is null
          group by d.collection_id) n
    where c.id = n.collection_id;
    return null;
end;
$$;

revoke all on function private.sync_items_count_inserted() from public;
revoke all on function private.sync_items_count_deleted() from public;

drop trigger items_count_sync on public.items;
create trigger items_count_sync
    after update of collection_id, deleted_at on public.items
    for each row execute function private.sync_items_count();
create trigger items_count_sync_insert
    after insert on public.items
    referencing new table as inserted
    for each statement execute function private.sync_items_count_inserted();
create trigger items_count_sync_delete
    after delete on public.items
    referencing old table as deleted
    for each statement execute function private.sync_items_count_deleted();
