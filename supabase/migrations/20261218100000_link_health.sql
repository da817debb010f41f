-- Kepto: what the background link checker keeps per item, so every device of every
-- member sees the same verdict.
--
-- * One row per live item, in a table of its own: a check never touches the item's
--   row, so its updated_at stays the user's and realtime stays quiet. The backend
--   keeps the rows in step with the items (added with an item, dropped when it is
--   deleted, moved with it), so "what is due" and "what is dead" are read from this
--   table's indexes alone, and its access rule is the collection's, as for items.
-- * Readable by whoever can see the item, written by whoever can edit it (a live
--   item in a collection they may use).
-- * Written through record_link_check, a compare-and-set upsert: a device sends the
--   check time it based its verdict on, and a row that moved on meanwhile (another
--   device checked) is handed back instead of overwritten, for the verdict to be
--   made again from it. No result is lost to two devices checking at once.

create table public.link_checks (
    item_id uuid primary key references public.items (id) on delete cascade,
    -- The item's collection, kept equal to it.
    collection_id uuid not null references public.collections (id) on delete cascade,
    -- unchecked; ok: the last check reached the page (or a login wall); failing: the
    -- page has failed since first_failure_at, not yet long enough to call it dead;
    -- dead; moved: the address answers with a permanent redirect to moved_to;
    -- skipped: not a web address, nothing to check.
    status text not null default 'unchecked'
        check (status in ('unchecked', 'ok', 'failing', 'dead', 'moved', 'skipped')),
    checked_at timestamptz,
    last_error text check (char_length(last_error) <= 500),
    -- The current run of failures: how many checks failed, how many of them because
    -- the host name does not exist, and when the first and the latest were.
    failure_count integer not null default 0 check (failure_count >= 0),
    name_failure_count integer not null default 0
        check (name_failure_count >= 0 and name_failure_count <= failure_count),
    first_failure_at timestamptz,
    last_failure_at timestamptz,
    moved_to text check (char_length(moved_to) <= 8192),
    check ((status = 'unchecked') = (checked_at is null)),
    check (status <> 'moved' or moved_to is not null)
);

-- What is due next: never checked first, then the oldest check, per collection (a
-- collection's delete cascades through it too).
create index link_checks_due_idx on public.link_checks (collection_id, checked_at nulls first, item_id);
-- "The user's dead items", newest verdict first.
create index link_checks_dead_idx on public.link_checks (collection_id, checked_at desc)
    where status = 'dead';

-- ---------------------------------------------------------------------------
-- Kept in step with items. Run as owner: the rows are bookkeeping, written for
-- whoever changed the item.

-- New live items, a statement at a time (an import adds a thousand in one).
create function private.link_checks_add_items()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.link_checks (item_id, collection_id)
    select i.id, i.collection_id from inserted i where i.deleted_at is null
    on conflict do nothing;
    return null;
end;
$$;

-- Moved with the item; dropped when it is deleted, unchecked again when restored.
create function private.link_checks_follow_item()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if new.deleted_at is not null then
        delete from public.link_checks where item_id = new.id;
    elsif old.deleted_at is not null then
        insert into public.link_checks (item_id, collection_id) values (new.id, new.collection_id)
        on conflict (item_id) do update set collection_id = excluded.collection_id;
    else
        update public.link_checks set collection_id = new.collection_id where item_id = new.id;
    end if;
    return null;
end;
$$;

revoke all on function private.link_checks_add_items() from public;
revoke all on function private.link_checks_follow_item() from public;

create trigger items_link_checks_add
    after insert on public.items
    referencing new table as inserted
    for each statement execute function private.link_checks_add_items();
create trigger items_link_checks_follow
    after update of collection_id, deleted_at on public.items
    for each row when (old.collection_id is distinct from new.collection_id
                       or old.deleted_at is distinct from new.deleted_at)
    execute function private.link_checks_follow_item();

-- Items saved before this migration.
insert into public.link_checks (item_id, collection_id)
select i.id, i.collection_id from public.items i where i.deleted_at is null
on conflict do nothing;

-- ---------------------------------------------------------------------------
-- Row-level security: rows exist for live items only, so the item's own read rule
-- (a collection the caller may use) is the rule here.

alter table public.link_checks enable row level security;

create policy link_checks_read on public.link_checks
    for select to authenticated
    using (collection_id in (select private.usable_collection_ids()));
create policy link_checks_insert on public.link_checks
    for insert to authenticated
    with check (collection_id in (select private.usable_collection_ids())
                and exists (select 1 from public.items i
                            where i.id = item_id and i.collection_id = link_checks.collection_id
                              and i.deleted_at is null));
create policy link_checks_update on public.link_checks
    for update to authenticated
    using (collection_id in (select private.usable_collection_ids()))
    with check (collection_id in (select private.usable_collection_ids()));

revoke all on table public.link_checks from anon, authenticated;
grant select on public.link_checks to authenticated;
grant insert (item_id, collection_id, status, checked_at, last_error, failure_count, name_failure_count,
              first_failure_at, last_failure_at, moved_to)
    on public.link_checks to authenticated;
grant update (status, checked_at, last_error, failure_count, name_failure_count,
              first_failure_at, last_failure_at, moved_to)
    on public.link_checks to authenticated;
grant all on table public.link_checks to service_role;

-- ---------------------------------------------------------------------------
-- Remote procedures

-- Stores one check's verdict for an item when its row still holds the check time
-- p_expected_checked_at (none: never checked). Answers the row as it stands with
-- written = true when this call wrote it, written = false when another check came
-- first (nothing changed; judge again from the answer and call again).
-- The check time is the caller's clock, clamped to the server's (a time in the
-- future would keep the item from being checked) and kept to the millisecond, so
-- a client can hand back exactly what it read.
-- An item the caller cannot edit (unknown, deleted, in another's collection) is an
-- error, not a silent no-op.
create function public.record_link_check(
    p_item_id uuid,
    p_expected_checked_at timestamptz,
    p_status text,
    p_checked_at timestamptz,
    p_last_error text,
    p_failure_count integer,
    p_name_failure_count integer,
    p_first_failure_at timestamptz,
    p_last_failure_at timestamptz,
    p_moved_to text)
returns table (written boolean, item_id uuid, status text, checked_at timestamptz, last_error text,
               failure_count integer, name_failure_count integer, first_failure_at timestamptz,
               last_failure_at timestamptz, moved_to text)
language plpgsql volatile security invoker
set search_path = ''
as $$
#variable_conflict use_column
declare
    v_collection_id uuid;
    v_row public.link_checks;
    v_at timestamptz := pg_catalog.date_trunc('milliseconds', least(p_checked_at, pg_catalog.now()));
begin
    if p_status = 'unchecked' or p_checked_at is null then
        raise exception 'A check needs a verdict and a time' using errcode = '22023';
    end if;
    select i.collection_id into v_collection_id
    from public.items i
    where i.id = p_item_id
      and i.deleted_at is null
      and i.collection_id in (select private.usable_collection_ids());
    if v_collection_id is null then
        raise exception 'Item not found or not permitted'
            using errcode = '42501', detail = pg_catalog.format('item %s', p_item_id);
    end if;

    -- The row is normally there already; the insert covers a row the bookkeeping
    -- has not made yet.
    insert into public.link_checks as h
        (item_id, collection_id, status, checked_at, last_error, failure_count, name_failure_count,
         first_failure_at, last_failure_at, moved_to)
    values (p_item_id, v_collection_id, p_status, v_at, pg_catalog.left(p_last_error, 500), p_failure_count,
            p_name_failure_count, p_first_failure_at, p_last_failure_at, p_moved_to)
    on conflict on constraint link_checks_pkey do update
        set status = excluded.status,
            checked_at = excluded.checked_at,
            last_error = excluded.last_error,
            failure_count = excluded.failure_count,
            name_failure_count = excluded.name_failure_count,
            first_failure_at = excluded.first_failure_at,
            last_failure_at = excluded.last_failure_at,
            moved_to = excluded.moved_to
        where h.checked_at is not distinct from p_expected_checked_at
    returning h.* into v_row;

    if v_row.item_id is not null then
        return query select true, v_row.item_id, v_row.status, v_row.checked_at, v_row.last_error,
                            v_row.failure_count, v_row.name_failure_count, v_row.first_failure_at,
                            v_row.last_failure_at, v_row.moved_to;
        return;
    end if;
    return query select false, h.item_id, h.status, h.checked_at, h.last_error, h.failure_count,
                        h.name_failure_count, h.first_failure_at, h.last_failure_at, h.moved_to
                 from public.link_checks h
                 where h.item_id = p_item_id;
end;
$$;

-- The caller's live items in collections they may use that were never checked or
-- last checked at or before p_checked_before, never-checked first, then the oldest
-- check: what the checker works through next, with what its verdict needs. The
-- access rule is written out as an array, which the index can take; the read policy
-- still applies to every row.
create function public.link_checks_due(p_checked_before timestamptz, p_limit integer)
returns table (item_id uuid, url text, status text, checked_at timestamptz, last_error text,
               failure_count integer, name_failure_count integer, first_failure_at timestamptz,
               last_failure_at timestamptz, moved_to text)
language sql stable security invoker
set search_path = ''
as $$
    select h.item_id, i.url, h.status, h.checked_at, h.last_error, h.failure_count, h.name_failure_count,
           h.first_failure_at, h.last_failure_at, h.moved_to
    from (
        select d.item_id, d.checked_at
        from public.link_checks d
        where d.collection_id = any (array(select private.usable_collection_ids()))
          and (d.checked_at is null or d.checked_at <= p_checked_before)
        order by d.checked_at nulls first, d.item_id
        limit least(greatest(p_limit, 0), 1000)
    ) due
    join public.link_checks h on h.item_id = due.item_id
    join public.items i on i.id = due.item_id
    order by due.checked_at nulls first, due.item_id;
$$;

-- The caller's live items whose link is dead, the newest verdict first.
create function public.dead_link_items(p_limit integer)
returns setof public.items
language sql stable security invoker
set search_path = ''
as $$
    select i.*
    from public.link_checks h
    join public.items i on i.id = h.item_id
    where h.collection_id = any (array(select private.usable_collection_ids()))
      and h.status = 'dead'
    order by h.checked_at desc, h.item_id
    limit least(greatest(p_limit, 0), 1000);
$$;

revoke all on function public.record_link_check(uuid, timestamptz, text, timestamptz, text, integer, integer,
                                                timestamptz, timestamptz, text) from public, anon, authenticated;
revoke all on function public.link_checks_due(timestamptz, integer) from public, anon, authenticated;
revoke all on function public.dead_link_items(integer) from public, anon, authenticated;
grant execute on function public.record_link_check(uuid, timestamptz, text, timestamptz, text, integer, integer,
                                                   timestamptz, timestamptz, text) to authenticated;
grant execute on function public.link_checks_due(timestamptz, integer) to authenticated;
grant execute on function public.dead_link_items(integer) to authenticated;
