-- Seeds :n search items for the user :'uid' (an existing auth.users id) in 20 new
-- collections, with text shaped like saved pages: skewed word frequencies, a few
-- dozen sites, notes on some items, tags from a small set, a few locked and deleted
-- rows, and distinct creation times. Run as the database owner:
--   psql -v uid=<uuid> -v n=100000 -v seed=0.42 -f bench/search_seed.sql
\set ON_ERROR_STOP on
begin;
-- Bookkeeping triggers (item counts) would update the same 20 rows 100,000 times;
-- the counts are set once at the end instead.
set local session_replication_role = replica;
select setseed(:seed) \gset

create temporary table seed_words (k int primary key, w text not null);
insert into seed_words
select row_number() over (order by random()) - 1, a || b || coalesce(c, '')
from unnest(array['ka','ro','mi','te','su','na','lo','vi','pe','da','ri','zu','go','he','ne',
                  'ba','fo','ki','mu','sa','ti','ye','co','le','pa','di','ru','xo','ja','we']) a,
     unnest(array['ra','n','li','to','me','s','vo','ck','de','ga','ni','x','po','ll','ve']) b,
     unnest(array[null,'er','ing','on','ia','us','al','ix']) c;
insert into seed_words
select 10000 + row_number() over () - 1, w
from unnest(array['rust','python','guide','news','recipe','travel','design','music','video','review',
                  '개발','요리','여행','디자인','음악','뉴스','공부','정리','사진','영화']) w;
select count(*) as vocabulary from seed_words where k < 10000 \gset

create temporary table seed_collections (k int, id uuid);
with made as (
    insert into public.collections (owner_id, name, position)
    select :'uid', 'bench ' || g, g from generate_series(1, 20) g
    returning id
)
insert into seed_collections select row_number() over () - 1, id from made;

-- A frequent word is picked far more often than a rare one (cube of a uniform number).
-- Twenty words per item; a frequent word is picked far more often than a rare
-- one (cube of a uniform number), and 15 % of the picks are common topic words.
insert into public.items (collection_id, created_by, url, title, description, site_name, note, tags,
                          is_locked, deleted_at, created_at)
select (select id from seed_collections where k = g % 20),
       :'uid',
       'https://' || s.site || '/' || (select w from seed_words where k = r.p1) || '-' || (select w from seed_words where k = r.p2) || '/' || g,
       initcap((select w from seed_words where k = r.p3)) || ' ' || (select w from seed_words where k = r.p4) || ' ' || (select w from seed_words where k = r.p5) || ' ' || (select w from seed_words where k = r.p6),
       concat_ws(' ', (select w from seed_words where k = r.p7), (select w from seed_words where k = r.p8), (select w from seed_words where k = r.p9), (select w from seed_words where k = r.p10),
                 (select w from seed_words where k = r.p11), (select w from seed_words where k = r.p12), (select w from seed_words where k = r.p13), (select w from seed_words where k = r.p14)),
       s.site,
       case when random() < 0.3 then (select w from seed_words where k = r.p15) || ' ' || (select w from seed_words where k = r.p16) end,
       case when r.t < 0.5 then array[(select w from seed_words where k = r.p17)]
            when r.t < 0.75 then array['tag' || floor(random() * 30)::int, (select w from seed_words where k = r.p18)]
            else '{}'::text[] end,
       random() < 0.02,
       case when random() < 0.02 then now() end,
       timestamptz '2026-01-01' + g * interval '1 second'
from generate_series(1, :n) g
cross join lateral (
        select random() + g * 0 as t,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p1,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p2,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p3,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p4,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p5,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p6,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p7,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p8,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p9,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p10,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p11,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p12,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p13,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p14,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p15,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p16,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p17,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p18,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p19,
               case when random() < 0.15 then 10000 + floor(random() * 20)::int else floor(power(random(), 3) * :vocabulary)::int end as p20
        offset 0) r
cross join lateral (select 'site' || (floor(power(random(), 2) * 40)::int + g * 0) || '.example.com' as site) s;

update public.collections c
set items_count = (select count(*) from public.items i where i.collection_id = c.id and i.deleted_at is null)
where c.id in (select id from seed_collections);
commit;
-- Flushes the new rows out of the GIN pending lists (searches read those lists
-- linearly) and settles visibility, as a long-lived table would be.
vacuum (analyze) public.items;
