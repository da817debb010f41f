-- Kepto: the same link saved more than once, found and merged.
--
-- * saved_places: where one canonical address is already saved, for the warning
--   on the save screen and the quick save's notification.
-- * duplicate_items: the user's live items whose canonical address is saved more
--   than once, group by group, read a page at a time.
-- * merge_duplicates: keeps one item of a group, gives it the others' tags, notes
--   and highlights, and deletes the others, all in one transaction.
-- All run with the caller's rights: row security decides what is seen and changed.

-- ---------------------------------------------------------------------------
-- Where an address is saved

-- The live items (in live collections) the caller may read whose canonical address
-- is the one given, newest first, with their collection's name; at most `p_limit`
-- (50 when none). Served by items_canonical_url_idx: the address leads, the policy
-- checks only the rows found.
create function public.saved_places(p_canonical_url text, p_limit integer default 50)
returns table (item_id uuid, collection_id uuid, collection_name text, collection_icon text,
               is_locked boolean, created_at timestamptz)
language sql stable security invoker
set search_path = ''
as $$
    select i.id, i.collection_id, c.name, c.icon, i.is_locked, i.created_at
    from public.items i
    join public.collections c on c.id = i.collection_id
    where i.canonical_url = p_canonical_url
      and i.deleted_at is null
      and c.deleted_at is null
    order by i.created_at desc, i.id desc
    limit least(greatest(coalesce(p_limit, 50), 1), 1000);
$$;

revoke all on function public.saved_places(text, integer) from public, anon, authenticated;
grant execute on function public.saved_places(text, integer) to authenticated;

-- ---------------------------------------------------------------------------
-- Groups of duplicates

-- Every live item (in a live collection) the caller may read whose canonical
-- address is carried by another such item, one row per item, ordered by group
-- (the group whose newest item is newest first; groups sharing that time by
-- address, descending) and within a group newest first, then by id, all
-- descending so that one row comparison continues after a page's last row
-- (p_after_*; from the top when p_after_id is null). At most `p_limit` rows
-- (500 when none, never over 1,000): a group may continue on the next page.
--
-- The caller's collections are named explicitly, so the planner starts from them
-- (the listing index per collection) instead of reading every row and testing the
-- policy on each; the members of each group are then found by address through
-- items_canonical_url_idx.
create function public.duplicate_items(p_after_newest timestamptz default null,
                                       p_after_url text default null,
                                       p_after_created timestamptz default null,
                                       p_after_id uuid default null,
                                       p_limit integer default 500)
returns table (group_url text, group_newest timestamptz, group_size integer,
               id uuid, collection_id uuid, created_by uuid, url text, title text, note text,
               tags text[], highlights jsonb, is_locked boolean, created_at timestamptz,
               collection_name text, collection_icon text)
language sql stable security invoker
set search_path = ''
as $$
    with mine as (
        select i.canonical_url, i.created_at
        from public.items i
        where i.collection_id in (select c.id from public.collections c
                                  where c.id in (select private.usable_collection_ids())
                                    and c.deleted_at is null)
          and i.deleted_at is null
    ),
    groups as (
        select m.canonical_url, max(m.created_at) as newest, count(*)::integer as size
        from mine m
        group by m.canonical_url
        having count(*) > 1
    ),
    -- The page's groups only are read in full: one more than the rows asked for, as the
    -- group the last page ended in may have nothing left.
    page as (
        select g.canonical_url, g.newest, g.size
        from groups g
        where p_after_id is null
           or (g.newest, g.canonical_url) <= (p_after_newest, p_after_url)
        order by g.newest desc, g.canonical_url desc
        limit least(greatest(coalesce(p_limit, 500), 1), 1000) + 1
    )
    select g.canonical_url, g.newest, g.size,
           i.id, i.collection_id, i.created_by, i.url, i.title, i.note, i.tags, i.highlights,
           i.is_locked, i.created_at, c.name, c.icon
    from page g
    join public.items i on i.canonical_url = g.canonical_url and i.deleted_at is null
    join public.collections c on c.id = i.collection_id and c.deleted_at is null
    where p_after_id is null
       or (g.newest, g.canonical_url, i.created_at, i.id)
          < (p_after_newest, p_after_url, p_after_created, p_after_id)
    order by g.newest desc, g.canonical_url desc, i.created_at desc, i.id desc
    limit least(greatest(coalesce(p_limit, 500), 1), 1000);
$$;

revoke all on function public.duplicate_items(timestamptz, text, timestamptz, uuid, integer)
    from public, anon, authenticated;
grant execute on function public.duplicate_items(timestamptz, text, timestamptz, uuid, integer)
    to authenticated;

-- ---------------------------------------------------------------------------
-- Merging a group

-- Keeps `p_keep` and deletes `p_others`, after giving the kept item what the others
-- carry: its tags and theirs, each once, in the order first met (oldest item first);
-- every non-blank note, oldest first, joined by a separator line; every highlight,
-- oldest item's first. Refused as a whole, with nothing changed, when
--   an item is missing, deleted, in a deleted collection, or not the caller's to
--   change (42501), when the items do not share one canonical address (22023), or
--   when one is locked (55000): its title and note are sealed, so joining them would
--   lose them. Row locks taken first keep a concurrent edit from slipping in between.
-- The others are deleted through soft_delete_item, which applies the same access
-- rule as the update policy (a member's deleted row is no longer theirs to read, so a
-- plain update would be refused by row security).
create function public.merge_duplicates(p_keep uuid, p_others uuid[])
returns setof public.items
language plpgsql volatile security invoker
set search_path = ''
as $$
declare
    v_ids uuid[];
    v_found integer;
    v_addresses integer;
    v_locked boolean;
    v_tags text[];
    v_notes text[];
    v_highlights jsonb;
    v_other uuid;
begin
    if auth.uid() is null then
        raise exception 'Sign-in required' using errcode = '42501';
    end if;
    if p_keep is null or p_others is null or array_position(p_others, null) is not null then
        raise exception 'An item to keep and the items to merge into it are required' using errcode = '22023';
    end if;
    v_ids := array(select distinct x from unnest(p_others || p_keep) as x);
    if cardinality(v_ids) < 2 or p_keep = any (p_others) then
        raise exception 'Nothing to merge' using errcode = '22023';
    end if;

    perform 1
    from public.items i
    where i.id = any (v_ids)
    order by i.id
    for update;

    select count(*), count(distinct i.canonical_url), coalesce(bool_or(i.is_locked or i.encrypted_blob is not null), false)
    into v_found, v_addresses, v_locked
    from public.items i
    join public.collections c on c.id = i.collection_id
    where i.id = any (v_ids)
      and i.deleted_at is null
      and c.deleted_at is null
      and i.collection_id in (select private.usable_collection_ids());
    if v_found <> cardinality(v_ids) then
        raise exception 'Item not found or not permitted' using errcode = '42501';
    end if;
    if v_addresses <> 1 then
        raise exception 'The items are not saved under one address' using errcode = '22023';
    end if;
    if v_locked then
        raise exception 'Locked items cannot be merged' using errcode = '55000';
    end if;

    select coalesce(array_agg(t.tag order by t.place), '{}'),
           (select coalesce(array_agg(n.note order by n.created_at, n.id), '{}')
            from public.items n
            where n.id = any (v_ids) and pg_catalog.btrim(coalesce(n.note, '')) <> ''),
           (select coalesce(jsonb_agg(h.value order by h.created_at, h.id, h.place), '[]'::jsonb)
            from (select x.id, x.created_at, e.value, e.place
                  from public.items x
                  cross join lateral jsonb_array_elements(
                      case when jsonb_typeof(x.highlights) = 'array' then x.highlights else '[]'::jsonb end)
                      with ordinality as e(value, place)
                  where x.id = any (v_ids)) h)
    into v_tags, v_notes, v_highlights
    from (select u.tag, min(u.place) as place
          from (select e.tag, row_number() over (order by x.created_at, x.id, e.place) as place
                from public.items x
                cross join lateral unnest(x.tags) with ordinality as e(tag, place)
                where x.id = any (v_ids)) u
          group by u.tag) t;

    update public.items
    set tags = v_tags,
        note = case when cardinality(v_notes) = 0 then null
                    else pg_catalog.array_to_string(v_notes, E'\n\n---\n\n') end,
        highlights = v_highlights
    where id = p_keep;

    foreach v_other in array v_ids loop
        if v_other <> p_keep then
            perform public.soft_delete_item(v_other);
        end if;
    end loop;

    return query select * from public.items where id = p_keep;
end;
$$;

revoke all on function public.merge_duplicates(uuid, uuid[]) from public, anon, authenticated;
grant execute on function public.merge_duplicates(uuid, uuid[]) to authenticated;
