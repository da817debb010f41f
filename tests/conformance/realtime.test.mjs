// Realtime change feed of localbase, driven by the official client (protocol
// 2.0.0) and by raw websockets (1.0.0, heartbeats, bad tokens, dropped sockets).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import WebSocket from 'ws';

import { env, signInWithCode } from './helpers.mjs';

const itemsFilter = (collectionId) => ({
  event: '*',
  schema: 'public',
  table: 'items',
  filter: `collection_id=eq.${collectionId}`,
});

let owner; // { client, session, user }
let stranger;
let ownCollection;
let strangerCollection;

async function createCollection(client, name) {
  const { data, error } = await client.from('collections').insert({ name }).select().single();
  assert.equal(error, null);
  return data.id;
}

async function addItem(client, collectionId, title) {
  const { data, error } = await client
    .from('items')
    .insert({ collection_id: collectionId, url: `https://example.com/${encodeURIComponent(title)}`, title })
    .select()
    .single();
  assert.equal(error, null);
  return data;
}

// Subscribes with the official client and resolves once joined.
function subscribe(client, topic, bindings) {
  const events = [];
  let channel = client.channel(topic);
  for (const binding of bindings) channel = channel.on('postgres_changes', binding, (e) => events.push(e));
  return new Promise((resolve, reject) => {
    channel.subscribe((status, err) => {
      if (status === 'SUBSCRIBED') resolve({ channel, events });
      else if (status === 'CHANNEL_ERROR' || status === 'TIMED_OUT') reject(err ?? new Error(status));
    });
  });
}

async function until(condition, what) {
  for (let i = 0; i < 200; i++) {
    if (condition()) return;
    await new Promise((r) => setTimeout(r, 50));
  }
  assert.fail(`timed out waiting for ${what}`);
}

// A raw Phoenix socket: send(joinRef, ref, topic, event, payload), and the
// frames received, already decoded into {join_ref, ref, topic, event, payload}.
async function rawSocket(vsn, apikey = env.anonKey) {
  const url = new URL('/realtime/v1/websocket', env.url.replace(/^http/, 'ws'));
  url.searchParams.set('apikey', apikey);
  if (vsn) url.searchParams.set('vsn', vsn);
  const ws = new WebSocket(url);
  const frames = [];
  ws.on('message', (data) => {
    const m = JSON.parse(String(data));
    frames.push(Array.isArray(m) ? { join_ref: m[0], ref: m[1], topic: m[2], event: m[3], payload: m[4] } : m);
  });
  await new Promise((resolve, reject) => {
    ws.once('open', resolve);
    ws.once('error', reject);
  });
  const arrays = vsn === '2.0.0';
  return {
    ws,
    frames,
    send(joinRef, ref, topic, event, payload) {
      ws.send(JSON.stringify(arrays ? [joinRef, ref, topic, event, payload]
                                    : { topic, event, payload, ref, join_ref: joinRef }));
    },
    async reply(topic, ref) {
      let found;
      await until(() => (found = frames.find((f) => f.topic === topic && f.ref === ref && f.event === 'phx_reply')),
                  `reply ${ref} on ${topic}`);
      return found;
    },
  };
}

before(async () => {
  owner = await signInWithCode();
  stranger = await signInWithCode();
  ownCollection = await createCollection(owner.client, 'realtime A');
  strangerCollection = await createCollection(stranger.client, 'realtime B');
});

after(async () => {
  for (const user of [owner, stranger]) await user?.client.removeAllChannels();
});

test('a subscriber hears the changes of its collection once, and nothing it may not see', async () => {
  const mine = await subscribe(owner.client, `items:${ownCollection}`, [itemsFilter(ownCollection)]);
  // The stranger subscribes to the owner's collection (not readable) and to its own.
  const snooping = await subscribe(stranger.client, `items:${ownCollection}`, [itemsFilter(ownCollection)]);
  const strangersOwn = await subscribe(stranger.client, `items:${strangerCollection}`, [itemsFilter(strangerCollection)]);

  const item = await addItem(owner.client, ownCollection, 'first');
  const { error } = await owner.client.from('items').update({ title: 'renamed' }).eq('id', item.id);
  assert.equal(error, null);
  await addItem(stranger.client, strangerCollection, 'elsewhere');
  const { error: rpcError } = await owner.client.rpc('soft_delete_item', { p_item_id: item.id });
  assert.equal(rpcError, null);
  // Changes arrive in commit order on one socket: once the last is in, every earlier one is.
  const last = await addItem(owner.client, ownCollection, 'last');
  await until(() => mine.events.some((e) => e.new?.id === last.id), 'the last insert');
  await until(() => strangersOwn.events.length === 1, "the stranger's own insert");

  assert.deepEqual(
    mine.events.map((e) => [e.eventType, e.new.title]),
    [['INSERT', 'first'], ['UPDATE', 'renamed'], ['UPDATE', 'renamed'], ['INSERT', 'last']],
  );
  const [inserted, updated, softDeleted] = mine.events;
  assert.equal(inserted.schema, 'public');
  assert.equal(inserted.table, 'items');
  assert.equal(inserted.new.collection_id, ownCollection);
  assert.match(inserted.commit_timestamp, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(updated.old, { id: item.id });
  assert.notEqual(softDeleted.new.deleted_at, null);
  assert.deepEqual(strangersOwn.events.map((e) => e.new.title), ['elsewhere']);

  // A hard delete reaches the owner's channel with the key only, and nobody else.
  const { error: deleteError } = await owner.client.from('items').delete().eq('id', last.id);
  assert.equal(deleteError, null);
  await addItem(stranger.client, strangerCollection, 'after delete');
  await until(() => strangersOwn.events.length === 2, "the stranger's second insert");
  await until(() => mine.events.length === 5, 'the delete');
  assert.equal(mine.events[4].eventType, 'DELETE');
  assert.deepEqual(mine.events[4].old, { id: last.id });
  assert.deepEqual(snooping.events, []);

  for (const s of [mine, snooping, strangersOwn]) await s.channel.unsubscribe();
});

test('a removed channel hears nothing more', async () => {
  const removed = await subscribe(owner.client, `items:${ownCollection}`, [itemsFilter(ownCollection)]);
  const kept = await subscribe(owner.client, `items-kept:${ownCollection}`, [itemsFilter(ownCollection)]);
  assert.equal(await owner.client.removeChannel(removed.channel), 'ok');

  await addItem(owner.client, ownCollection, 'after removal');
  // Both channels share one socket, so the later change arrives after anything of the earlier one.
  const sentinel = await addItem(owner.client, ownCollection, 'sentinel');
  await until(() => kept.events.some((e) => e.new?.id === sentinel.id), 'the sentinel on the kept channel');
  assert.equal(kept.events.length, 2);
  assert.deepEqual(removed.events, []);
  await owner.client.removeChannel(kept.channel);
});

test('rows far larger than a notification are written and delivered', async () => {
  const feed = await subscribe(owner.client, `items-large:${ownCollection}`, [itemsFilter(ownCollection)]);
  const note = 'ü'.repeat(50000); // 100 kB, far beyond the 8000-byte notification limit
  const { data: item, error } = await owner.client
    .from('items')
    .insert({ collection_id: ownCollection, url: 'https://example.com/large', title: 'large', note })
    .select()
    .single();
  assert.equal(error, null);
  const { error: deleteError } = await owner.client.from('items').delete().eq('id', item.id);
  assert.equal(deleteError, null);
  await until(() => feed.events.length === 2, 'the insert and the delete');
  assert.equal(feed.events[0].new.note, note);
  assert.deepEqual([feed.events[1].eventType, feed.events[1].old], ['DELETE', { id: item.id }]);
  await owner.client.removeChannel(feed.channel);
});

test('joins name the table, filter and token they need', async () => {
  const cases = [
    ['an unpublished table', { event: '*', schema: 'public', table: 'collections' }],
    ['an unknown table', { event: '*', schema: 'public', table: 'no_such_table' }],
    ['an unknown column', { event: '*', schema: 'public', table: 'items', filter: 'no_such_column=eq.1' }],
    ['an unsupported operator', { event: '*', schema: 'public', table: 'items', filter: 'title=like.x' }],
    ['a value of the wrong type', { event: '*', schema: 'public', table: 'items', filter: 'collection_id=eq.42' }],
    ['an unknown event', { event: 'TRUNCATE', schema: 'public', table: 'items' }],
  ];
  const socket = await rawSocket('2.0.0');
  for (const [i, [what, binding]] of cases.entries()) {
    const topic = `realtime:bad-${i}`;
    socket.send(String(i), String(i), topic, 'phx_join',
                { config: { postgres_changes: [binding] }, access_token: owner.session.access_token });
    const reply = await socket.reply(topic, String(i));
    assert.equal(reply.payload.status, 'error', what);
    assert.equal(typeof reply.payload.response.reason, 'string', what);
  }

  // The owner's token claiming to be another user, with the original signature.
  const [header, payload, signature] = owner.session.access_token.split('.');
  const claims = { ...JSON.parse(Buffer.from(payload, 'base64url')), sub: stranger.user.id };
  const forged = [header, Buffer.from(JSON.stringify(claims)).toString('base64url'), signature].join('.');
  socket.send('9', '9', 'realtime:forged', 'phx_join',
              { config: { postgres_changes: [itemsFilter(ownCollection)] }, access_token: forged });
  assert.equal((await socket.reply('realtime:forged', '9')).payload.status, 'error');
  socket.ws.close();
});

test('protocol 1.0.0 (the default) and 2.0.0 serve joins, changes and heartbeats', async () => {
  for (const vsn of ['1.0.0', '2.0.0', undefined]) {
    const socket = await rawSocket(vsn);
    socket.send(null, 'hb', 'phoenix', 'heartbeat', {});
    const heartbeat = await socket.reply('phoenix', 'hb');
    assert.deepEqual(heartbeat.payload, { status: 'ok', response: {} });
    if (vsn === '2.0.0') assert.equal(heartbeat.join_ref, null);

    const topic = `realtime:items:${ownCollection}`;
    const binding = itemsFilter(ownCollection);
    socket.send('1', '1', topic, 'phx_join', { config: { postgres_changes: [binding] }, access_token: owner.session.access_token });
    const joined = await socket.reply(topic, '1');
    assert.equal(joined.payload.status, 'ok');
    const [echoed] = joined.payload.response.postgres_changes;
    assert.ok(Number.isInteger(echoed.id));
    assert.deepEqual({ ...echoed, id: undefined }, { ...binding, id: undefined });
    await until(() => socket.frames.some((f) => f.event === 'system' && f.topic === topic), 'the system message');
    const system = socket.frames.find((f) => f.event === 'system');
    assert.deepEqual(system.payload, {
      extension: 'postgres_changes', status: 'ok', message: 'Subscribed to PostgreSQL', channel: `items:${ownCollection}`,
    });

    const item = await addItem(owner.client, ownCollection, `raw ${vsn}`);
    let change;
    await until(() => (change = socket.frames.find((f) => f.event === 'postgres_changes')), 'the change');
    assert.equal(change.topic, topic);
    assert.deepEqual(change.payload.ids, [echoed.id]);
    assert.equal(change.payload.data.type, 'INSERT');
    assert.equal(change.payload.data.record.id, item.id);
    assert.equal(change.payload.data.errors, null);
    assert.ok(change.payload.data.columns.some((c) => c.name === 'collection_id' && c.type === 'uuid'));
    assert.equal('old_record' in change.payload.data, false);

    socket.send('1', '2', topic, 'phx_leave', {});
    assert.equal((await socket.reply(topic, '2')).payload.status, 'ok');
    socket.ws.close();
  }
});

test('an invalid access token closes the channel', async () => {
  const socket = await rawSocket('2.0.0');
  const topic = `realtime:items:${ownCollection}`;
  const sentinelTopic = `realtime:sentinel:${ownCollection}`;
  for (const [ref, t] of [['1', topic], ['2', sentinelTopic]]) {
    socket.send(ref, ref, t, 'phx_join',
                { config: { postgres_changes: [itemsFilter(ownCollection)] }, access_token: owner.session.access_token });
    assert.equal((await socket.reply(t, ref)).payload.status, 'ok');
  }

  socket.send('1', '3', topic, 'access_token', { access_token: 'not.a.token' });
  await until(() => socket.frames.some((f) => f.event === 'phx_close' && f.topic === topic), 'phx_close');
  const error = socket.frames.find((f) => f.event === 'system' && f.payload.status === 'error');
  assert.equal(error.topic, topic);

  // The channel is gone: a later change reaches only the other channel of the socket.
  const item = await addItem(owner.client, ownCollection, 'after the bad token');
  const sentinel = await addItem(owner.client, ownCollection, 'sentinel');
  await until(() => socket.frames.some((f) => f.event === 'postgres_changes' && f.payload.data.record.id === sentinel.id),
              'the sentinel');
  assert.deepEqual(socket.frames.filter((f) => f.event === 'postgres_changes').map((f) => [f.topic, f.payload.data.record.id]),
                   [[sentinelTopic, item.id], [sentinelTopic, sentinel.id]]);
  socket.send('1', '4', topic, 'phx_leave', {});
  assert.equal((await socket.reply(topic, '4')).payload.status, 'error');
  socket.ws.close();
});

test('a dropped socket leaves the server serving', async () => {
  const dropped = await rawSocket('2.0.0');
  const topic = `realtime:items:${ownCollection}`;
  dropped.send('1', '1', topic, 'phx_join',
               { config: { postgres_changes: [itemsFilter(ownCollection)] }, access_token: owner.session.access_token });
  await dropped.reply(topic, '1');
  dropped.ws.terminate();
  await new Promise((resolve) => dropped.ws.once('close', resolve));

  // A change for the dropped subscriber, then a new subscriber that still gets served.
  await addItem(owner.client, ownCollection, 'while dropped');
  const fresh = await subscribe(owner.client, `items-fresh:${ownCollection}`, [itemsFilter(ownCollection)]);
  const item = await addItem(owner.client, ownCollection, 'after the drop');
  await until(() => fresh.events.some((e) => e.new?.id === item.id), 'the change after the drop');
  await owner.client.removeChannel(fresh.channel);
});
