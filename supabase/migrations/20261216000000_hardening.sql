-- Kepto: soft-deleted items are kept for recovery by the collection's owner
-- alone, and the 30-day account purge runs on a schedule.

-- ---------------------------------------------------------------------------
-- Soft-deleted items: readable by the owner of their collection only. A member
-- of a shared collection sees an item until it is deleted, then no more.

drop policy items_read on public.items;
create policy items_read on public.items
    for select to authenticated
    using (collection_id in (select private.usable_collection_ids())
           and (deleted_at is null or private.is_collection_owner(collection_id)));

-- A member's soft delete produces a row the member may no longer read, which
-- row security refuses for an update run with the member's rights. The
-- procedure therefore runs with its owner's rights and checks what the update
-- policy would: the item is in a collection the caller may use.
create or replace function public.soft_delete_item(p_item_id uuid)
returns void
language plpgsql security definer set search_path = ''
as $$
begin
    if auth.uid() is null then
        raise exception 'Sign-in required' using errcode = '42501';
    end if;
    update public.items
    set deleted_at = coalesce(deleted_at, now())
    where id = p_item_id
      and collection_id in (select private.usable_collection_ids());
    if not found then
        raise exception 'Item not found or not permitted'
            using errcode = '42501', detail = format('item %s', p_item_id);
    end if;
end;
$$;

revoke all on function public.soft_delete_item(uuid) from public, anon, authenticated;
grant execute on function public.soft_delete_item(uuid) to authenticated, service_role;

-- ---------------------------------------------------------------------------
-- The 30-day account purge. localbase calls public.purge_deleted_accounts()
-- itself, at start and every hour. On a hosted project, schedule it with the
-- pg_cron extension (Database > Extensions), once a day:
--
--   select cron.schedule('kepto-purge-accounts', '17 3 * * *',
--                        'select public.purge_deleted_accounts()');
--
-- pg_cron runs the job as the role that scheduled it (postgres), which may
-- call the procedure. Nothing here creates the job: the extension is not
-- available everywhere this schema is applied.
