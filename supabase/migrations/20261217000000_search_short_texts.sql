-- Item search for texts the trigram indexes cannot help with.
--
-- A text without three letters or digits in a row ("개발", "qz", "te_ia") gave
-- the search nothing to look up once the walk over the newest 1,000 items had
-- found fewer than 100 matches: it walked on through every item, about 400 ms at
-- 100,000 items when nothing matched. Such a walk was also planned from a guess
-- (its conditions were written so as to keep the trigram indexes out, which hid
-- the column statistics), and a guess of "few matches" for a frequent term made
-- it sort the whole table instead of stopping at the 100th match.
--
-- Now every item also carries the set of two-letter pieces of its lower-cased
-- searched columns, in a GIN index; a text's literal runs (split at the
-- wildcards, a backslash keeping the next character) must all be found there
-- before the item's columns are matched. A text frequent among the newest items
-- still walks on, since the walk then stops early; one without a two-letter run
-- ("a_b") still walks, as it matches nearly everything. Results are unchanged.

-- The two-letter pieces of the searched columns, lower-cased as ILIKE compares.
create function private.search_grams(p_title text, p_note text, p_description text, p_site_name text,
                                     p_url text)
returns text[]
language sql immutable parallel safe
set search_path = ''
as $$
    -- Each character paired with the next in one pass: substr on multi-byte text, and
    -- subscripts of a text array, walk from the start, which made a long note quadratic.
    select coalesce(array_agg(distinct p.pair) filter (where p.pair is not null), '{}')
    from unnest(array[lower(p_title), lower(p_note), lower(p_description), lower(p_site_name), lower(p_url)]) t,
         lateral (
             select u.ch || lead(u.ch) over (order by u.k) as pair
             from unnest(string_to_array(t, null)) with ordinality as u (ch, k)
         ) p
$$;

create index items_search_grams_idx on public.items
    using gin (private.search_grams(title, note, description, site_name, url))
    where deleted_at is null and not is_locked;

-- Two-letter pieces every match must contain: those of each literal run of the
-- search text (its first 200 characters), where '%', '_' and '*' end a run and a
-- backslash makes the next character part of it.
create function private.search_pattern_grams(p_query text)
returns text[]
language plpgsql immutable parallel safe
set search_path = ''
as $$
declare
    v_runs text[] := '{}';
    v_run text := '';
    v_char text;
    v_escaped boolean := false;
    v_grams text[];
begin
    -- The pieces of the first 200 characters narrow the search enough, and every
    -- piece of a prefix is still a piece of each match.
    foreach v_char in array coalesce(string_to_array(left(p_query, 200), null), '{}') loop
        if v_escaped then
            v_run := v_run || v_char;
            v_escaped := false;
        elsif v_char = '\' then
            v_escaped := true;
        elsif v_char in ('%', '_', '*') then
            v_runs := v_runs || v_run;
            v_run := '';
        else
            v_run := v_run || v_char;
        end if;
    end loop;
    v_runs := v_runs || v_run;
    select coalesce(array_agg(distinct p.pair) filter (where p.pair is not null), '{}') into v_grams
    from unnest(v_runs) r (run),
         lateral (
             select u.ch || lead(u.ch) over (order by u.k) as pair
             from unnest(string_to_array(lower(r.run), null)) with ordinality as u (ch, k)
         ) p;
    return v_grams;
end;
$$;

-- The estimated share of items that hold every one of the pieces, from the
-- statistics of the pieces index (a piece missing from its most common ones is
-- rarer than the rarest listed); 0 before the first statistics.
create function private.search_gram_share(p_grams text[])
returns real
language sql stable security definer
set search_path = ''
as $$
    select coalesce(min(coalesce(f.freq, st.freqs[cardinality(st.freqs) - 2] / 2)), 0)
    from (
        select s.most_common_elems::text::text[] as elems, s.most_common_elem_freqs as freqs
        from pg_catalog.pg_stats s
        where s.schemaname = 'public' and s.tablename = 'items_search_grams_idx'
        limit 1
    ) st
    cross join unnest(p_grams) g (gram)
    left join lateral (
        select u.f as freq from unnest(st.elems, st.freqs) u (e, f) where u.e = g.gram limit 1
    ) f on true
$$;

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

revoke all on function private.search_grams(text, text, text, text, text) from public;
revoke all on function private.search_pattern_grams(text) from public;
revoke all on function private.search_gram_share(text[]) from public;
grant execute on function private.search_grams(text, text, text, text, text) to authenticated, service_role;
grant execute on function private.search_pattern_grams(text) to authenticated, service_role;
