// Independent implementation of the locked-item blob on Node's Web Crypto, used to check that
// blobs made here and blobs made by the application open in each other.
//
//   node webcrypto_blob.mjs encrypt <password> <json>   prints the Base64 blob
//   node webcrypto_blob.mjs decrypt <password> <blob>   prints the JSON text, unchanged
//
// Layout: salt(16) ‖ nonce(12) ‖ ciphertext ‖ tag(16); PBKDF2-HMAC-SHA-256, 600000 rounds,
// AES-256-GCM without associated data.

const { subtle } = globalThis.crypto;
const ITERATIONS = 600000;
const SALT = 16;
const NONCE = 12;
const TAG = 16;

async function deriveKey(password, salt) {
  const material = await subtle.importKey(
    'raw', new TextEncoder().encode(password), 'PBKDF2', false, ['deriveKey']);
  return subtle.deriveKey(
    { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: ITERATIONS },
    material, { name: 'AES-GCM', length: 256 }, false, ['encrypt', 'decrypt']);
}

async function encrypt(password, jsonText) {
  JSON.parse(jsonText); // refuse anything that is not JSON before sealing it
  const salt = globalThis.crypto.getRandomValues(new Uint8Array(SALT));
  const nonce = globalThis.crypto.getRandomValues(new Uint8Array(NONCE));
  const key = await deriveKey(password, salt);
  // Web Crypto appends the tag to the ciphertext, which is exactly the blob's tail.
  const sealed = new Uint8Array(await subtle.encrypt(
    { name: 'AES-GCM', iv: nonce, tagLength: TAG * 8 }, key, new TextEncoder().encode(jsonText)));
  return Buffer.concat([salt, nonce, sealed]).toString('base64');
}

async function decrypt(password, blobText) {
  const blob = new Uint8Array(Buffer.from(blobText, 'base64'));
  if (blob.length < SALT + NONCE + TAG) throw new Error('Encrypted blob malformed');
  const key = await deriveKey(password, blob.subarray(0, SALT));
  const plain = await subtle.decrypt(
    { name: 'AES-GCM', iv: blob.subarray(SALT, SALT + NONCE), tagLength: TAG * 8 },
    key, blob.subarray(SALT + NONCE));
  const text = new TextDecoder('utf-8', { fatal: true }).decode(plain);
  const value = JSON.parse(text);
  if (value === null || typeof value !== 'object' || Array.isArray(value)) {
    throw new Error('not a JSON object');
  }
  return text;
}

const [mode, password, input] = process.argv.slice(2);
if (input === undefined || (mode !== 'encrypt' && mode !== 'decrypt')) {
  process.stderr.write('usage: webcrypto_blob.mjs encrypt|decrypt <password> <json|blob>\n');
  process.exit(2);
}
try {
  process.stdout.write(mode === 'encrypt' ? await encrypt(password, input) : await decrypt(password, input));
} catch (error) {
  process.stderr.write(`${error.message}\n`);
  process.exit(1);
}
