// /rest/v1 driven by the official client: every filter, embedding, single
// and maybe-single, writes with representation, and procedures.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';

import { makeClient, signInWithCode, uniqueEmail } from './helpers.mjs';

async function signedInUser(prefix) {
  const { client, user, email } = await signInWithCode(uniqueEmail(prefix));
  return { supabase: client, id: user.id, email };
}

let alice;
let bob;
let collectionId;
const itemIds = {};

before(async () => {
  alice = await signedInUser('rest-alice');
  bob = await signedInUser('rest-bob');
  const { data, error } = await alice.supabase
    .from('collections')
    .insert({ owner_id: alice.id, name: 'conformance', icon: '📚', color: '#112233', is_shared: false })
    .select()
    .single();
  assert.equal(error, null);
  collectionId = data.id;
  const rows = [
    { title: 'Alpha (one), two', tags: ['a', 'b,c'], note: 'first', position: 2 },
    { title: 'beta "quoted"', tags: ['b'], note: null, position: 1 },
    { title: null, tags: [], note: 'ALPHA in a note', position: 1 },
  ];
  for (const r of rows) {
    const { data: item, error: e } = await alice.supabase
      .from('items')
      .insert({ collection_id: collectionId, created_by: alice.id, url: `https://example.com/${randomUUID()}`,
        highlights: [], is_locked: false, ...r })
      .select()
      .single();
    assert.equal(e, null);
    itemIds[r.title ?? 'untitled'] = item.id;
  }
});

const items = () => alice.supabase.from('items').select('id,title').eq('collection_id', collectionId);
const titles = (data) => data.map((r) => r.title);

test('filters: eq, neq, is, not is, like, ilike, in, cs, or with quotes', async () => {
  const cases = [
    [items().eq('title', 'beta "quoted"'), ['beta "quoted"']],
    [items().neq('position', 2).order('created_at'), ['beta "quoted"', null]],
    [items().is('title', null), [null]],
    [items().not('title', 'is', null).order('position'), ['beta "quoted"', 'Alpha (one), two']],
    [items().like('title', '%(one)%'), ['Alpha (one), two']],
    [items().ilike('title', '*ALPHA*'), ['Alpha (one), two']],
    [items().in('title', ['beta "quoted"', 'Alpha (one), two']).order('position'), ['beta "quoted"', 'Alpha (one), two']],
    [items().contains('tags', ['a']), ['Alpha (one), two']],
    [items().filter('tags', 'cs', '{"b,c"}'), ['Alpha (one), two']],
    [items().or('title.ilike."%(one), two%",note.ilike.%alpha%').order('position'), [null, 'Alpha (one), two']],
    [items().or('and(position.eq.1,title.is.null),title.eq."beta \\"quoted\\""').order('created_at'), ['beta "quoted"', null]],
    [items().gte('position', 2), ['Alpha (one), two']],
  ];
  for (const [query, expected] of cases) {
    const { data, error } = await query;
    assert.equal(error, null);
    assert.deepEqual(titles(data), expected);
  }
});

test('order with several columns and null placement, limit and range', async () => {
  const { data } = await items().order('position', { ascending: true, nullsFirst: false }).order('title', { ascending: false, nullsFirst: false });
  assert.deepEqual(titles(data), ['beta "quoted"', null, 'Alpha (one), two']);
  const { data: limited } = await items().order('position', { ascending: false }).limit(1);
  assert.deepEqual(titles(limited), ['Alpha (one), two']);
  const { data: ranged, count } = await alice.supabase.from('items').select('title', { count: 'exact' })
    .eq('collection_id', collectionId).order('position').order('created_at').range(1, 2);
  assert.equal(count, 3);
  assert.deepEqual(titles(ranged), [null, 'Alpha (one), two']);
});

test('embedding a profile and the items of a collection', async () => {
  const { data, error } = await alice.supabase
    .from('collection_members')
    .select('collection_id, user_id, role, joined_at, profiles:user_id(email, display_name)')
    .eq('collection_id', collectionId);
  assert.equal(error, null);
  assert.deepEqual(data.map((m) => [m.role, m.profiles]), [['owner', { email: alice.email, display_name: null }]]);
  const { data: c } = await alice.supabase.from('collections').select('name, items(title)').eq('id', collectionId).single();
  assert.equal(c.items.length, 3);
});

test('single and maybe-single', async () => {
  const { data, error } = await alice.supabase.from('collections').select('*').eq('id', collectionId).single();
  assert.equal(error, null);
  assert.equal(data.name, 'conformance');
  assert.equal(data.items_count, 3);

  const none = await alice.supabase.from('collections').select('*').eq('id', randomUUID()).single();
  assert.equal(none.error.code, 'PGRST116');
  assert.equal(none.status, 406);

  const maybe = await alice.supabase.from('profiles').select('id').eq('email', bob.email).maybeSingle();
  assert.equal(maybe.error, null);
  assert.deepEqual(maybe.data, { id: bob.id });
  const nobody = await alice.supabase.from('profiles').select('id').eq('email', 'nobody@example.com').maybeSingle();
  assert.equal(nobody.error, null);
  assert.equal(nobody.data, null);
});

test('insert, update and delete with and without representation', async () => {
  const inserted = await alice.supabase.from('items')
    .insert([{ collection_id: collectionId, url: 'https://w/1', title: 'w1' }, { collection_id: collectionId, url: 'https://w/2', note: 'w2' }])
    .select('id, title, note, tags, highlights');
  assert.equal(inserted.error, null);
  assert.equal(inserted.status, 201);
  assert.deepEqual(inserted.data.map((r) => [r.title, r.note]), [['w1', null], [null, 'w2']]);
  const ids = inserted.data.map((r) => r.id);

  const minimal = await alice.supabase.from('items').update({ note: 'changed' }).in('id', ids);
  assert.equal(minimal.error, null);
  assert.equal(minimal.status, 204);
  assert.equal(minimal.data, null);

  const updated = await alice.supabase.from('items').update({ note: null }).eq('id', ids[0]).select().single();
  assert.equal(updated.error, null);
  assert.equal(updated.data.note, null);

  const deleted = await alice.supabase.from('items').delete().in('id', ids).select('id');
  assert.equal(deleted.error, null);
  assert.deepEqual(deleted.data.map((r) => r.id).sort(), [...ids].sort());

  const refused = await bob.supabase.from('items').insert({ collection_id: collectionId, url: 'https://x' });
  assert.equal(refused.status, 403);
  assert.equal(refused.error.code, '42501');

  const unknown = await alice.supabase.from('items').insert({ collection_id: collectionId, url: 'https://x', bogus: 1 });
  assert.equal(unknown.error.code, 'PGRST204');
});

test('remote procedures', async () => {
  const id = itemIds['beta "quoted"'];
  const done = await alice.supabase.rpc('soft_delete_item', { p_item_id: id });
  assert.equal(done.error, null);
  assert.equal(done.status, 204);
  const { data } = await alice.supabase.from('items').select('deleted_at').eq('id', id).single();
  assert.notEqual(data.deleted_at, null);
  const { data: c } = await alice.supabase.from('collections').select('items_count').eq('id', collectionId).single();
  assert.equal(c.items_count, 2);

  const foreign = await bob.supabase.rpc('soft_delete_item', { p_item_id: itemIds['Alpha (one), two'] });
  assert.equal(foreign.status, 403);
  const missing = await alice.supabase.rpc('no_such_function', { x: 1 });
  assert.equal(missing.status, 404);
  assert.equal(missing.error.code, 'PGRST202');
});

test('signed-out client is refused, not shown rows', async () => {
  const { error, status } = await makeClient().from('items').select('*');
  assert.equal(status, 401);
  assert.equal(error.code, '42501');
});
