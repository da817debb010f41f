-- Kepto: lists are read a page at a time in the order (position, created_at desc, id).
-- The id settles rows that share a position and a time (a bulk import writes many in one
-- statement, with one time), so the listing index carries it as well: the next page
-- starts where the last one ended, without sorting what lies between. The app asks for
-- nulls last, which a plain "desc" (nulls first) would not serve: the first page of a
-- large collection then sorted all of its rows.

create index items_listing_page_idx
    on public.items (collection_id, position, created_at desc nulls last, id)
    where deleted_at is null;
drop index public.items_listing_idx;
