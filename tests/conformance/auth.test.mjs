// The official client against localbase's /auth/v1 and its gateway.
import { test } from 'node:test';
import assert from 'node:assert/strict';

import { env, latestMail, mailbox, makeClient, signInWithCode, signUpConfirmed, uniqueEmail } from './helpers.mjs';

test('sign-up waits for the confirmation link, then password sign-in works', async () => {
  const email = uniqueEmail('signup');
  const client = makeClient();
  const signUp = await client.auth.signUp({ email, password: 'secret-pass' });
  assert.equal(signUp.error, null);
  assert.equal(signUp.data.session, null);
  assert.equal(signUp.data.user.email, email);

  const early = await client.auth.signInWithPassword({ email, password: 'secret-pass' });
  assert.equal(early.error.status, 400);
  assert.equal(early.error.code, 'email_not_confirmed');

  const mail = await latestMail(email);
  assert.match(mail.code, /^\d{6}$/);
  const resent = await client.auth.resend({ type: 'signup', email });
  assert.equal(resent.error.status, 429, 'one mail a minute, resend included');
  assert.equal((await fetch(mail.link)).status, 200);
  assert.equal((await fetch(mail.link)).status, 403, 'a link works once');

  const signIn = await client.auth.signInWithPassword({ email, password: 'secret-pass' });
  assert.equal(signIn.error, null);
  assert.equal(signIn.data.user.email, email);
  assert.ok(signIn.data.session.access_token);
  assert.ok(signIn.data.user.email_confirmed_at);
});

test('one-time code sign-in returns a session like the hosted service', async () => {
  const email = uniqueEmail('otp');
  const { session, user } = await signInWithCode(email);
  assert.equal(user.email, email);
  assert.equal(user.aud, 'authenticated');
  assert.deepEqual(user.app_metadata, { provider: 'email', providers: ['email'] });
  assert.equal(session.token_type, 'bearer');
  assert.equal(session.expires_in, 3600);
  assert.ok(session.expires_at > Date.now() / 1000);

  const claims = JSON.parse(Buffer.from(session.access_token.split('.')[1], 'base64url'));
  assert.equal(claims.sub, user.id);
  assert.equal(claims.role, 'authenticated');
  assert.equal(claims.aud, 'authenticated');
  assert.equal(claims.email, email);
  assert.equal(claims.exp - claims.iat, 3600);
  assert.equal(claims.amr[0].method, 'otp');
  assert.ok(claims.session_id);
});

test('a wrong code is refused, and too many wrong codes void the right one', async () => {
  const email = uniqueEmail('wrong');
  const client = makeClient();
  assert.equal((await client.auth.signInWithOtp({ email })).error, null);
  const { code } = await latestMail(email);
  const wrong = code === '000000' ? '111111' : '000000';

  const first = await client.auth.verifyOtp({ email, token: wrong, type: 'email' });
  assert.equal(first.error.status, 403);
  assert.equal(first.error.code, 'otp_expired');
  assert.equal(first.error.message, 'Token has expired or is invalid');

  for (let i = 0; i < 4; i++) await client.auth.verifyOtp({ email, token: wrong, type: 'email' });
  const late = await client.auth.verifyOtp({ email, token: code, type: 'email' });
  assert.equal(late.error.status, 403);
  assert.equal(late.error.code, 'otp_expired');
});

test('a second code for the same address within a minute is refused', async () => {
  const email = uniqueEmail('limit');
  const client = makeClient();
  assert.equal((await client.auth.signInWithOtp({ email })).error, null);
  const again = await client.auth.signInWithOtp({ email });
  assert.equal(again.error.status, 429);
  assert.equal(again.error.code, 'over_email_send_rate_limit');
  assert.match(again.error.message, /^For security purposes, you can only request this after \d+ seconds\.$/);
  assert.equal((await mailbox(email)).length, 1);
});

test('unknown address with create_user false is refused', async () => {
  const { error } = await makeClient().auth.signInWithOtp({ email: uniqueEmail('nocreate'), options: { shouldCreateUser: false } });
  assert.equal(error.status, 422);
  assert.equal(error.code, 'otp_disabled');
});

test('refresh rotates the refresh token; the old one is then refused', async () => {
  const { client, session } = await signInWithCode();
  const refreshed = await client.auth.refreshSession();
  assert.equal(refreshed.error, null);
  assert.notEqual(refreshed.data.session.refresh_token, session.refresh_token);
  assert.ok(refreshed.data.session.access_token);

  const reused = await makeClient().auth.refreshSession({ refresh_token: session.refresh_token });
  assert.equal(reused.error.status, 400);
  assert.equal(reused.error.code, 'refresh_token_already_used');

  const unknown = await makeClient().auth.refreshSession({ refresh_token: 'not-a-token' });
  assert.equal(unknown.error.status, 400);
  assert.equal(unknown.error.code, 'refresh_token_not_found');
});

test('getUser answers for a signed-in user and refuses bad tokens', async () => {
  const { client, user, session } = await signInWithCode();
  const current = await client.auth.getUser();
  assert.equal(current.error, null);
  assert.equal(current.data.user.id, user.id);

  const forged = session.access_token.slice(0, -4) + 'AAAA';
  const bad = await makeClient().auth.getUser(forged);
  assert.equal(bad.error.status, 403);
  assert.equal(bad.error.code, 'bad_jwt');

  const response = await fetch(`${env.url}/auth/v1/user`, { headers: { apikey: env.anonKey } });
  assert.equal(response.status, 401);
  assert.equal((await response.json()).error_code, 'no_authorization');
});

test('sign-out ends the session: its tokens stop working', async () => {
  const { client, session } = await signInWithCode();
  assert.equal((await client.auth.signOut()).error, null);
  // The server answers session_not_found, which the client reports as a missing session.
  const after = await makeClient().auth.getUser(session.access_token);
  assert.equal(after.error.name, 'AuthSessionMissingError');
  const refresh = await makeClient().auth.refreshSession({ refresh_token: session.refresh_token });
  assert.equal(refresh.error.status, 400);
});

test('password sign-in refuses a wrong password; sign-up refuses a weak one', async () => {
  const { email } = await signUpConfirmed();
  const wrong = await makeClient().auth.signInWithPassword({ email, password: 'not the password' });
  assert.equal(wrong.error.status, 400);
  assert.equal(wrong.error.code, 'invalid_credentials');
  assert.equal(wrong.error.message, 'Invalid login credentials');

  const weak = await makeClient().auth.signUp({ email: uniqueEmail('weak'), password: 'abc' });
  assert.equal(weak.error.status, 422);
  assert.equal(weak.error.code, 'weak_password');
});

test('signing up again with a registered address reveals nothing and sends nothing', async () => {
  const { email, user } = await signUpConfirmed();
  const before = (await mailbox(email)).length;
  const again = await makeClient().auth.signUp({ email, password: 'another-pass' });
  assert.equal(again.error, null);
  assert.notEqual(again.data.user.id, user.id);
  assert.deepEqual(again.data.user.identities, []);
  assert.equal((await mailbox(email)).length, before);
});

test('the gateway requires one of the project keys', async () => {
  const none = await fetch(`${env.url}/rest/v1/items`);
  assert.equal(none.status, 401);
  assert.deepEqual(await none.json(), { message: 'No API key found in request' });

  const { session } = await signInWithCode();
  const userToken = await fetch(`${env.url}/auth/v1/settings`, { headers: { apikey: session.access_token } });
  assert.equal(userToken.status, 401, 'a user token is no API key');
  assert.equal((await userToken.json()).message, 'Invalid API key');

  const byQuery = await fetch(`${env.url}/auth/v1/settings?apikey=${env.anonKey}`);
  assert.equal(byQuery.status, 200);

  const forged = env.anonKey.slice(0, -4) + 'AAAA';
  const badKey = await fetch(`${env.url}/auth/v1/settings`, { headers: { apikey: forged } });
  assert.equal(badKey.status, 401);
});
