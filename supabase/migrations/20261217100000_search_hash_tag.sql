-- A search text written as the tag chips show tags ("#tag") also finds the tag
-- without its "#". The text match still looks for the text as typed, and a tag
-- that really starts with "#" is still found whole. The tag condition becomes an
-- overlap with the one or two candidate tags, which the tags index serves as
-- before; nothing else in the procedure changes.

create or replace function private.search_item_hits(p_query text)
returns table (item_id uuid, hit_rank bigint)
language plpgsql stable security definer
rows 150
set search_path = ''
set plan_cache_mode = force_custom_plan
as $$
declare
    v_pattern text := '%' || replace(p_query, '*', '%') || '%';
    v_readable uuid[] := array(select private.usable_collection_ids());
    v_indexed boolean := replace(p_query, '*', '%') ~ '[[:alnum:]]{3}';
    v_text uuid[];
    -- Tags are shown as "#tag", so a text typed that way also finds the tag without it.
    v_tags text[] := case when p_query like '#_%' then array[p_query, substr(p_query, 2)]
                          else array[p_query] end;
    v_grams text[];
    v_seqscan text := pg_catalog.current_setting('enable_seqscan');
    v_bitmapscan text := pg_catalog.current_setting('enable_bitmapscan');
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

    if not v_indexed and coalesce(cardinality(v_text), 0) < 10 then
        v_grams := private.search_pattern_grams(p_query);
    end if;

    if cardinality(v_grams) > 0 and private.search_gram_share(v_grams) <= 0.05 then
        -- Rare, with pieces that few items hold: collect the items holding them all.
        with matches as materialized (
            select i.id, i.created_at
            from public.items i
            where i.collection_id = any (v_readable)
              and i.deleted_at is null
              and not i.is_locked
              and private.search_grams(i.title, i.note, i.description, i.site_name, i.url) @> v_grams
              and (i.title ilike v_pattern or i.note ilike v_pattern or i.description ilike v_pattern
                   or i.site_name ilike v_pattern or i.url ilike v_pattern)
        )
        select array_agg(r.id order by r.created_at desc nulls last) into v_text
        from (select m.id, m.created_at from matches m order by m.created_at desc nulls last limit 100) r;
    elsif coalesce(cardinality(v_text), 0) < 100 and (not v_indexed or cardinality(v_text) >= 10) then
        -- Frequent among the newest (walking on reaches the 100th match soon), or
        -- nothing to look up that narrows it down: walk on, in time order. The
        -- planner is kept to that walk: from its guess of "few matches" it would
        -- read and sort the whole table, and stopping at the 100th match is the point.
        perform pg_catalog.set_config('enable_seqscan', 'off', true),
                pg_catalog.set_config('enable_bitmapscan', 'off', true);
        select array_agg(r.id order by r.created_at desc nulls last) into v_text
        from (
            select i.id, i.created_at
            from public.items i
            where i.collection_id = any (v_readable)
              and i.deleted_at is null
              and not i.is_locked
              and (i.title ilike v_pattern or i.note ilike v_pattern or i.description ilike v_pattern
                   or i.site_name ilike v_pattern or i.url ilike v_pattern)
            order by i.created_at desc nulls last
            limit 100
        ) r;
        perform pg_catalog.set_config('enable_seqscan', v_seqscan, true),
                pg_catalog.set_config('enable_bitmapscan', v_bitmapscan, true);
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
          and i.tags && v_tags
        limit 50
    ), ranked as (
        select t.id, t.n from unnest(coalesce(v_text, '{}'::uuid[])) with ordinality as t (id, n)
        union all
        select g.id, 100 + row_number() over () from tag_hits g
    )
    select r.id, min(r.n) from ranked r group by r.id;
end;
$$;
