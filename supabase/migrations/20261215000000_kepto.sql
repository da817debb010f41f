-- Kepto schema: profiles, collections, their members and saved items.
--
-- Applies to a new Supabase project, which already provides auth.users,
-- auth.uid(), the roles anon / authenticated / service_role, the publication
-- supabase_realtime and the schema "extensions".
--
-- Access in one paragraph: a user owns collections; the owner may share a
-- collection (is_shared) and invite members by e-mail. While a collection is
-- shared (and not deleted), its members may read it, list its members and
-- add, edit and soft-delete its items. Only the owner changes the collection,
-- shares or unshares it, invites and removes members; a member may leave.
-- Nobody else reaches a row. Signed-out callers (anon) get no table access.
--
-- Profiles, and the trade-off taken: inviting looks a user up by exact e-mail
-- (profiles?select=id&email=eq.<address>) and the member list embeds the
-- members' e-mail and display name. Row security cannot tell an exact lookup
-- from a listing (the REST layer does not hand its filters to SQL), so the
-- choice is between breaking invitations and letting any signed-in user read
-- profiles. We let signed-in users read three columns of every profile: id,
-- email, display_name; nothing else (timestamps, other columns) and nothing
-- to signed-out callers. The cost: a signed-in user could list the e-mail
-- addresses of all accounts. Closing that needs a lookup function (e.g.
-- find_profile_id(email)) used by the client instead of the table query.

create extension if not exists pg_trgm with schema extensions;

-- Helpers that the row policies call. They live outside "public" so the REST
-- interface does not offer them as procedures, and run as the owner so that
-- collections and collection_members can refer to each other in policies
-- without recursing.
create schema if not exists private;
revoke all on schema private from public;
grant usage on schema private to authenticated, service_role;

-- ---------------------------------------------------------------------------
-- Tables

create table public.profiles (
    id uuid primary key references auth.users (id) on delete cascade,
    email text,
    display_name text,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table public.collections (
    id uuid primary key default gen_random_uuid(),
    owner_id uuid not null default auth.uid() references public.profiles (id) on delete cascade,
    name text not null,
    icon text not null default '📁',
    color text not null default '#6366F1',
    is_shared boolean not null default false,
    is_locked boolean not null default false,
    position integer not null default 0,
    items_count integer not null default 0,
    deleted_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

create table public.collection_members (
    collection_id uuid not null references public.collections (id) on delete cascade,
    user_id uuid not null references public.profiles (id) on delete cascade,
    role text not null default 'editor' check (role in ('owner', 'editor')),
    joined_at timestamptz not null default now(),
    primary key (collection_id, user_id)
);

create table public.items (
    id uuid primary key default gen_random_uuid(),
    collection_id uuid not null references public.collections (id) on delete cascade,
    created_by uuid not null default auth.uid() references public.profiles (id) on delete cascade,
    url text not null,
    title text,
    description text,
    thumbnail_url text,
    site_name text,
    note text,
    highlights jsonb not null default '[]'::jsonb,
    tags text[] not null default '{}'::text[],
    is_locked boolean not null default false,
    encrypted_blob text,
    encryption_salt text,
    position integer not null default 0,
    deleted_at timestamptz,
    created_at timestamptz not null default now(),
    updated_at timestamptz not null default now()
);

-- Pending account deletions; erased by purge_deleted_accounts() after 30 days.
create table private.account_deletion_requests (
    user_id uuid primary key references auth.users (id) on delete cascade,
    requested_at timestamptz not null default now()
);

-- ---------------------------------------------------------------------------
-- Indexes (each serves a query the application sends)

-- Home list: live collections by position, newest first among equals.
create index collections_listing_idx on public.collections (owner_id, position, created_at desc)
    where deleted_at is null;
-- "Collections I am a member of", used by every access check.
create index collection_members_user_idx on public.collection_members (user_id);
-- A collection's live items in display order.
create index items_listing_idx on public.items (collection_id, position, created_at desc)
    where deleted_at is null;
-- Picture previews: the newest live, unlocked items that have a picture.
create index items_previews_idx on public.items (created_at desc)
    where deleted_at is null and not is_locked and thumbnail_url is not null;
-- Search: case-insensitive substring match on five columns, and whole tags.
create index items_title_trgm_idx on public.items using gin (title extensions.gin_trgm_ops);
create index items_note_trgm_idx on public.items using gin (note extensions.gin_trgm_ops);
create index items_description_trgm_idx on public.items using gin (description extensions.gin_trgm_ops);
create index items_site_name_trgm_idx on public.items using gin (site_name extensions.gin_trgm_ops);
create index items_url_trgm_idx on public.items using gin (url extensions.gin_trgm_ops);
create index items_tags_idx on public.items using gin (tags);
-- Account deletion and its cascade find a user's items by author.
create index items_created_by_idx on public.items (created_by);
-- Invitation looks a profile up by exact address.
create index profiles_email_idx on public.profiles (email);

-- ---------------------------------------------------------------------------
-- Access helpers (run as owner; they only ever answer for auth.uid())

create function private.is_collection_owner(p_collection_id uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (
        select 1 from public.collections c
        where c.id = p_collection_id and c.owner_id = auth.uid()
    );
$$;

create function private.is_collection_member(p_collection_id uuid)
returns boolean
language sql stable security definer set search_path = ''
as $$
    select exists (
        select 1 from public.collection_members m
        where m.collection_id = p_collection_id and m.user_id = auth.uid()
    );
$$;

-- Collections whose items the caller may read and write: their own, and
-- live shared collections they are a member of. Used as an uncorrelated
-- subquery so it runs once per statement, not once per row.
create function private.usable_collection_ids()
returns setof uuid
language sql stable security definer set search_path = ''
as $$
    select c.id from public.collections c
    where c.owner_id = auth.uid()
    union
    select c.id from public.collections c
    join public.collection_members m on m.collection_id = c.id
    where m.user_id = auth.uid() and c.is_shared and c.deleted_at is null;
$$;

revoke all on function private.is_collection_owner(uuid) from public;
revoke all on function private.is_collection_member(uuid) from public;
revoke all on function private.usable_collection_ids() from public;
grant execute on function private.is_collection_owner(uuid) to authenticated, service_role;
grant execute on function private.is_collection_member(uuid) to authenticated, service_role;
grant execute on function private.usable_collection_ids() to authenticated, service_role;

-- ---------------------------------------------------------------------------
-- Bookkeeping triggers

create function private.touch_updated_at()
returns trigger
language plpgsql
as $$
begin
    new.updated_at := now();
    return new;
end;
$$;

-- items_count moving alone is bookkeeping, not an edit of the collection.
create function private.touch_collection_updated_at()
returns trigger
language plpgsql
as $$
begin
    if new.items_count is distinct from old.items_count
       and (to_jsonb(new) - 'items_count' - 'updated_at') = (to_jsonb(old) - 'items_count' - 'updated_at') then
        return new;
    end if;
    new.updated_at := now();
    return new;
end;
$$;

create trigger profiles_touch before update on public.profiles
    for each row execute function private.touch_updated_at();
create trigger collections_touch before update on public.collections
    for each row execute function private.touch_collection_updated_at();
create trigger items_touch before update on public.items
    for each row execute function private.touch_updated_at();

-- One profile per account, with its e-mail. Read through to_jsonb so the
-- function does not depend on which optional columns auth.users carries.
create function private.create_profile_for_user()
returns trigger
language plpgsql security definer set search_path = ''
as $$
declare
    v_user jsonb := to_jsonb(new);
begin
    insert into public.profiles (id, email, display_name)
    values (new.id,
            v_user ->> 'email',
            nullif(btrim(v_user -> 'raw_user_meta_data' ->> 'display_name'), ''))
    on conflict (id) do nothing;
    return null;
end;
$$;

create function private.sync_profile_email()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    update public.profiles set email = to_jsonb(new) ->> 'email' where id = new.id;
    return null;
end;
$$;

create trigger kepto_on_auth_user_created after insert on auth.users
    for each row execute function private.create_profile_for_user();
create trigger kepto_on_auth_user_email_changed after update of email on auth.users
    for each row when (old.email is distinct from new.email)
    execute function private.sync_profile_email();

-- Accounts that existed before this migration.
insert into public.profiles (id, email)
select u.id, u.email from auth.users u
on conflict (id) do nothing;

-- The owner is listed among the members of their collection.
create function private.add_owner_membership()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    insert into public.collection_members (collection_id, user_id, role)
    values (new.id, new.owner_id, 'owner')
    on conflict (collection_id, user_id) do update set role = 'owner';
    return null;
end;
$$;

create trigger collections_owner_membership after insert on public.collections
    for each row execute function private.add_owner_membership();

-- items_count = number of live items. Runs as owner because a member adding
-- an item may not update the collection row itself.
create function private.sync_items_count()
returns trigger
language plpgsql security definer set search_path = ''
as $$
begin
    if tg_op = 'INSERT' then
        if new.deleted_at is null then
            update public.collections set items_count = items_count + 1 where id = new.collection_id;
        end if;
    elsif tg_op = 'DELETE' then
        if old.deleted_at is null then
            update public.collections set items_count = items_count - 1 where id = old.collection_id;
        end if;
    else
        if old.deleted_at is null
           and (new.deleted_at is not null or new.collection_id <> old.collection_id) then
            update public.collections set items_count = items_count - 1 where id = old.collection_id;
        end if;
        if new.deleted_at is null
           and (old.deleted_at is not null or new.collection_id <> old.collection_id) then
            update public.collections set items_count = items_count + 1 where id = new.collection_id;
        end if;
    end if;
    return null;
end;
$$;

create trigger items_count_sync
    after insert or delete or update of collection_id, deleted_at on public.items
    for each row execute function private.sync_items_count();

revoke all on function private.touch_updated_at() from public;
revoke all on function private.touch_collection_updated_at() from public;
revoke all on function private.create_profile_for_user() from public;
revoke all on function private.sync_profile_email() from public;
revoke all on function private.add_owner_membership() from public;
revoke all on function private.sync_items_count() from public;

-- ---------------------------------------------------------------------------
-- Row-level security

alter table public.profiles enable row level security;
alter table public.collections enable row level security;
alter table public.collection_members enable row level security;
alter table public.items enable row level security;
alter table private.account_deletion_requests enable row level security;

-- Profiles: see the trade-off at the top. Column grants below limit reads to
-- id, email, display_name; a user edits only their own display name.
create policy profiles_read on public.profiles
    for select to authenticated
    using (true);
create policy profiles_update_own on public.profiles
    for update to authenticated
    using (id = (select auth.uid()))
    with check (id = (select auth.uid()));

create policy collections_read on public.collections
    for select to authenticated
    using (owner_id = (select auth.uid())
           or (is_shared and deleted_at is null and private.is_collection_member(id)));
create policy collections_insert on public.collections
    for insert to authenticated
    with check (owner_id = (select auth.uid()));
create policy collections_update on public.collections
    for update to authenticated
    using (owner_id = (select auth.uid()))
    with check (owner_id = (select auth.uid()));
create policy collections_delete on public.collections
    for delete to authenticated
    using (owner_id = (select auth.uid()));

-- Members are listed to whoever may use the collection; a user always sees
-- their own membership (so they can leave).
create policy members_read on public.collection_members
    for select to authenticated
    using (user_id = (select auth.uid())
           or collection_id in (select private.usable_collection_ids()));
create policy members_invite on public.collection_members
    for insert to authenticated
    with check (role = 'editor' and private.is_collection_owner(collection_id));
-- The owner removes members; a member leaves. The owner's own row stays.
create policy members_remove on public.collection_members
    for delete to authenticated
    using (role <> 'owner'
           and (user_id = (select auth.uid()) or private.is_collection_owner(collection_id)));

create policy items_read on public.items
    for select to authenticated
    using (collection_id in (select private.usable_collection_ids()));
create policy items_insert on public.items
    for insert to authenticated
    with check (created_by = (select auth.uid())
                and collection_id in (select private.usable_collection_ids()));
create policy items_update on public.items
    for update to authenticated
    using (collection_id in (select private.usable_collection_ids()))
    with check (collection_id in (select private.usable_collection_ids()));
-- Items leave by soft delete; erasing rows is the owner's alone.
create policy items_delete on public.items
    for delete to authenticated
    using (private.is_collection_owner(collection_id));

-- ---------------------------------------------------------------------------
-- Privileges. New projects grant everything on public tables to anon and
-- authenticated by default; narrow that to what the policies above expect.

revoke all on table public.profiles, public.collections, public.collection_members, public.items
    from anon, authenticated;
revoke all on table private.account_deletion_requests from public, anon, authenticated;

grant select (id, email, display_name) on public.profiles to authenticated;
grant update (display_name) on public.profiles to authenticated;

grant select, delete on public.collections to authenticated;
grant insert (id, owner_id, name, icon, color, is_shared, is_locked, position)
    on public.collections to authenticated;
grant update (name, icon, color, is_shared, is_locked, position, deleted_at)
    on public.collections to authenticated;

grant select, delete on public.collection_members to authenticated;
grant insert (collection_id, user_id, role) on public.collection_members to authenticated;

grant select, delete on public.items to authenticated;
grant insert (id, collection_id, created_by, url, title, description, thumbnail_url, site_name,
              note, highlights, tags, is_locked, encrypted_blob, encryption_salt, position)
    on public.items to authenticated;
grant update (collection_id, url, title, description, thumbnail_url, site_name, note, highlights,
              tags, is_locked, encrypted_blob, encryption_salt, position, deleted_at)
    on public.items to authenticated;

grant all on table public.profiles, public.collections, public.collection_members, public.items
    to service_role;
grant all on table private.account_deletion_requests to service_role;

-- ---------------------------------------------------------------------------
-- Remote procedures

-- Marks an item deleted. Runs with the caller's rights, so row security
-- decides; an item the caller cannot reach is an error, not a silent no-op.
-- Deleting an already deleted item keeps its first deletion time.
create function public.soft_delete_item(p_item_id uuid)
returns void
language plpgsql security invoker set search_path = ''
as $$
begin
    update public.items
    set deleted_at = coalesce(deleted_at, now())
    where id = p_item_id;
    if not found then
        raise exception 'Item not found or not permitted'
            using errcode = '42501', detail = format('item %s', p_item_id);
    end if;
end;
$$;

-- Records the caller's deletion request and soft-deletes what they own: their
-- collections, the items in them and the items they added elsewhere. Every
-- row gets the request's time as deleted_at, so a recovery within the 30 days
-- can undo exactly this (rows deleted earlier keep their own time).
create function public.request_account_deletion()
returns void
language plpgsql security definer set search_path = ''
as $$
declare
    v_uid uuid := auth.uid();
    v_at timestamptz := now();
begin
    if v_uid is null then
        raise exception 'Sign-in required' using errcode = '42501';
    end if;
    insert into private.account_deletion_requests (user_id, requested_at)
    values (v_uid, v_at)
    on conflict (user_id) do nothing;
    update public.collections set deleted_at = v_at
    where owner_id = v_uid and deleted_at is null;
    update public.items set deleted_at = v_at
    where deleted_at is null
      and (created_by = v_uid
           or collection_id in (select c.id from public.collections c where c.owner_id = v_uid));
end;
$$;

-- Erases accounts whose deletion request is older than 30 days; their
-- profiles, collections, memberships and items go with them (foreign keys
-- cascade). Meant to run on a schedule as service_role or postgres, e.g.
--   select cron.schedule('kepto-purge-accounts', '17 3 * * *',
--                        'select public.purge_deleted_accounts()');
-- Returns how many accounts were erased.
create function public.purge_deleted_accounts()
returns integer
language plpgsql security definer set search_path = ''
as $$
declare
    v_count integer;
begin
    with gone as (
        delete from auth.users u
        using private.account_deletion_requests r
        where r.user_id = u.id and r.requested_at < now() - interval '30 days'
        returning u.id
    )
    select count(*) into v_count from gone;
    return v_count;
end;
$$;

-- New projects grant execute on public functions to anon and authenticated
-- by default; take it back and give each procedure to whom it is for.
revoke all on function public.soft_delete_item(uuid) from public, anon, authenticated;
revoke all on function public.request_account_deletion() from public, anon, authenticated;
revoke all on function public.purge_deleted_accounts() from public, anon, authenticated;
grant execute on function public.soft_delete_item(uuid) to authenticated, service_role;
grant execute on function public.request_account_deletion() to authenticated;
grant execute on function public.purge_deleted_accounts() to service_role;

-- ---------------------------------------------------------------------------
-- Realtime: the item feed of a collection (topic "items:<collection id>",
-- filter collection_id=eq.<id>). Full replica identity makes UPDATE and
-- DELETE carry the old row, so a delete can still be matched to its
-- collection; with row security on, realtime sends clients only the key of a
-- deleted row, and checks each subscriber's right to see inserted and
-- updated rows under the subscriber's own claims.
alter table public.items replica identity full;

do $$
begin
    if not exists (
        select 1 from pg_publication_tables
        where pubname = 'supabase_realtime' and schemaname = 'public' and tablename = 'items'
    ) then
        alter publication supabase_realtime add table public.items;
    end if;
end;
$$;
