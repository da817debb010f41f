-- Item search as one procedure that can use its indexes.
--
-- Searched as two filtered table reads, row security made every search a scan:
-- ILIKE and array containment are not leakproof, so PostgreSQL must check the
-- read policy on every row before it may use the trigram or tag index, and a
-- user with 100,000 items waited for all of them. Here the access rule is
-- written out as an ordinary condition inside a definer function, where the
-- planner can combine it with the indexes; the rows it found are then read back
-- through the items table under the caller's own rights, so the read policy
-- still has the last word on every row returned.
--
-- Results are those of the two table reads the client used to send:
--   text:  title, note, description, site_name or url ILIKE '%' || text || '%'
--          ('*' is a wildcard like '%', as in the REST filter; '%', '_' and
--          backslash keep their LIKE meaning), newest first, at most 100;
--   tags:  tags containing the whole text, exact case, at most 50, unordered;
-- both only over live (not deleted), unlocked items; text matches first, then
-- tag matches, each item once, in the position of its first match.

-- Newest-first walk over live unlocked items: the cheapest plan when a term is
-- frequent (the first 100 matches come after a short walk).
create index items_search_recent_idx on public.items (created_at desc nulls last)
    where deleted_at is null and not is_locked;

-- Ids and rank of the matches among the items the caller may read. Definer
-- rights only so that the read rule below is planned as a plain condition; it is
-- the items_read policy written out.
--
-- The text match takes one of two routes. A frequent term is found by walking
-- the newest items (the first 100 matches come early); the walk is capped, since
-- statistics cannot tell how a term is spread over time and an uncapped walk for
-- a term that is only frequent in old items reads every row. When the capped walk
-- finds fewer than 100, every match is collected through the trigram indexes
-- (the term is rare, so that set is small) and sorted. A text without three
-- letters or digits in a row ("ab", "a_b", "x%y") gives the trigram indexes
-- nothing to look up (they would be read whole); it walks on, uncapped.
-- (Walking on for terms common among the newest items, in one go or in growing
-- windows, measured slower at 100,000 items than collecting their matches.)
create function private.search_item_hits(p_query text)
returns table (item_id uuid, hit_rank bigint)
language plpgsql stable security definer
-- At most 150 rows: the caller's join then reads items by key (under row
-- security a larger guess makes it scan the table, checking the policy per row).
rows 150
set search_path = ''
set plan_cache_mode = force_custom_plan
as $$
declare
    v_pattern text := '%' || replace(p_query, '*', '%') || '%';
    v_readable uuid[] := array(select private.usable_collection_ids());
    v_indexed boolean := replace(p_query, '*', '%') ~ '[[:alnum:]]{3}';
    v_text uuid[];
begin
    select array_agg(r.id order by r.created_at desc nulls last) into v_text
    from (
        select w.id, w.created_at
        from (
            select i.id, i.created_at, i.title, i.note, i.description, i.site_name, i.url
            from public.items i
            where i.collection_id = any (v_readable)
              and i.deleted_at is null
              and not i.is_locked
            order by i.created_at desc nulls last
            limit 1000
        ) w
        where w.title ilike v_pattern or w.note ilike v_pattern or w.description ilike v_pattern
           or w.site_name ilike v_pattern or w.url ilike v_pattern
        order by w.created_at desc nulls last
        limit 100
    ) r;

    if coalesce(cardinality(v_text), 0) < 100 and not v_indexed then
        select array_agg(r.id order by r.created_at desc nulls last) into v_text
        from (
            select i.id, i.created_at
            from public.items i
            where i.collection_id = any (v_readable)
              and i.deleted_at is null
              and not i.is_locked
              and ((i.title || '') ilike v_pattern or (i.note || '') ilike v_pattern
                   or (i.description || '') ilike v_pattern or (i.site_name || '') ilike v_pattern
                   or (i.url || '') ilike v_pattern)
            order by i.created_at desc nulls last
            limit 100
        ) r;
    elsif coalesce(cardinality(v_text), 0) < 100 then
        with matches as materialized (
            select i.id, i.created_at
            from public.items i
            where i.collection_id = any (v_readable)
              and i.deleted_at is null
              and not i.is_locked
              and (i.title ilike v_pattern or i.note ilike v_pattern or i.description ilike v_pattern
                   or i.site_name ilike v_pattern or i.url ilike v_pattern)
        )
        select array_agg(r.id order by r.created_at desc nulls last) into v_text
        from (select m.id, m.created_at from matches m order by m.created_at desc nulls last limit 100) r;
    end if;

    return query
    with tag_hits as materialized (
        select i.id
        from public.items i
        where i.collection_id = any (v_readable)
          and i.deleted_at is null
          and not i.is_locked
          and i.tags @> array[p_query]
        limit 50
    ), ranked as (
        select t.id, t.n from unnest(coalesce(v_text, '{}'::uuid[])) with ordinality as t (id, n)
        union all
        select g.id, 100 + row_number() over () from tag_hits g
    )
    select r.id, min(r.n) from ranked r group by r.id;
end;
$$;

revoke all on function private.search_item_hits(text) from public;
grant execute on function private.search_item_hits(text) to authenticated;

-- The search the client calls: POST /rest/v1/rpc/search_items {"p_query": text},
-- the text already trimmed. Rows come back as table rows, in result order.
create function public.search_items(p_query text)
returns setof public.items
language sql stable security invoker
set search_path = ''
as $$
    select i.*
    from private.search_item_hits(p_query) h
    join public.items i on i.id = h.item_id
    order by h.hit_rank;
$$;

revoke all on function public.search_items(text) from public, anon, authenticated;
grant execute on function public.search_items(text) to authenticated;
