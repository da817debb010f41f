// Shared pieces of the conformance suite: the fixture's addresses and keys,
// official clients, and sign-in through the development mailbox.
import { readFileSync } from 'node:fs';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';

import { createClient } from '@supabase/supabase-js';
import WebSocket from 'ws';

function loadEnv() {
  const dir = process.env.LOCALBASE_DIR;
  if (!dir) throw new Error('LOCALBASE_DIR is not set (run through ctest, which starts localbase)');
  const values = {};
  for (const line of readFileSync(join(dir, 'test.env'), 'utf8').split('\n')) {
    const eq = line.indexOf('=');
    if (eq > 0) values[line.slice(0, eq).trim()] = line.slice(eq + 1).trim();
  }
  return {
    url: values.SUPABASE_URL,
    anonKey: values.SUPABASE_ANON_KEY,
    serviceRoleKey: values.SUPABASE_SERVICE_ROLE_KEY,
    mailboxUrl: values.MAILBOX_URL,
  };
}

export const env = loadEnv();

// A client as the app makes one, with `ws` as the realtime transport (Node 20
// has no global WebSocket) and no session storage.
export function makeClient(key = env.anonKey) {
  return createClient(env.url, key, {
    auth: { persistSession: false, autoRefreshToken: false, detectSessionInUrl: false },
    realtime: { transport: WebSocket },
  });
}

// A fresh address per call: the server allows one mail per address a minute.
export function uniqueEmail(prefix = 'user') {
  return `${prefix}-${randomUUID().slice(0, 13)}@example.com`;
}

// The messages sent to `email`, newest first: [{to, subject, code, link?, created_at}].
export async function mailbox(email) {
  const response = await fetch(`${env.mailboxUrl}?email=${encodeURIComponent(email)}`);
  if (!response.ok) throw new Error(`mailbox answered ${response.status}`);
  return response.json();
}

export async function latestMail(email) {
  const messages = await mailbox(email);
  if (messages.length === 0) throw new Error(`no mail for ${email}`);
  return messages[0];
}

function must({ data, error }, what) {
  if (error) throw new Error(`${what}: ${error.status} ${error.code} ${error.message}`);
  return data;
}

// Signs a (new or known) address in with a one-time code from the mailbox.
// Returns { client, session, user, email }.
export async function signInWithCode(email = uniqueEmail()) {
  const client = makeClient();
  must(await client.auth.signInWithOtp({ email }), 'signInWithOtp');
  const { code } = await latestMail(email);
  const data = must(await client.auth.verifyOtp({ email, token: code, type: 'email' }), 'verifyOtp');
  return { client, session: data.session, user: data.user, email };
}

// Registers an address with a password, confirms it through the mail's link
// and signs in with the password. Returns { client, session, user, email, password }.
export async function signUpConfirmed(email = uniqueEmail(), password = 'correct horse 1') {
  const client = makeClient();
  must(await client.auth.signUp({ email, password }), 'signUp');
  const { link } = await latestMail(email);
  const confirmation = await fetch(link);
  if (!confirmation.ok) throw new Error(`confirmation link answered ${confirmation.status}`);
  const data = must(await client.auth.signInWithPassword({ email, password }), 'signInWithPassword');
  return { client, session: data.session, user: data.user, email, password };
}
