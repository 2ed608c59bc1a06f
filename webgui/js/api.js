// The supervisor's HTTP routes as used by the dashboard. Every call goes to
// the page's own origin, so the browser adds the basic-authentication
// credentials it was given for the page. Failures are thrown as ApiError
// with a kind: "unreachable", "auth", "http" or "reply".

export class ApiError extends Error {
  constructor(kind, message, status = 0) {
    super(message);
    this.name = 'ApiError';
    this.kind = kind;
    this.status = status;
  }
}

// A path segment: any program name, percent-encoded.
export function segment(name) {
  return encodeURIComponent(name);
}

async function send(method, path, { body, headers, signal } = {}) {
  let response;
  try {
    response = await fetch(path, {
      method, body, headers, signal, credentials: 'same-origin', cache: 'no-store',
    });
  } catch (err) {
    if (err.name === 'AbortError') throw err;
    throw new ApiError('unreachable', `Cannot reach the supervisor (${method} ${path}).`);
  }
  if (response.status === 401) {
    throw new ApiError('auth', 'The supervisor refused the user name or password. ' +
      'Reload the page to sign in again.', 401);
  }
  if (!response.ok) {
    throw new ApiError('http', `${method} ${path} failed: HTTP ${response.status}.`, response.status);
  }
  return response;
}

async function sendJson(method, path) {
  const response = await send(method, path, method === 'GET' ? {} : { body: '' });
  try {
    return await response.json();
  } catch {
    throw new ApiError('reply', `${method} ${path} gave a reply that is not JSON.`);
  }
}

// The status record of every program, sorted by name.
export async function listPrograms() {
  const list = await sendJson('GET', '/program/list');
  if (!Array.isArray(list)) throw new ApiError('reply', 'The supervisor could not list its programs.');
  return list;
}

// Starts or stops a program and waits for the outcome; true on success.
export async function startProgram(name) {
  return (await sendJson('POST', `/program/start/${segment(name)}`)).success === true;
}

export async function stopProgram(name) {
  return (await sendJson('POST', `/program/stop/${segment(name)}`)).success === true;
}

// Re-reads the supervisor's configuration; true on success.
export async function reloadSupervisor() {
  return (await sendJson('PUT', '/supervisor/reload')).success === true;
}

// The supervisor's own state name (such as "RUNNING"), over XML-RPC.
export async function supervisorState() {
  const call = '<?xml version="1.0"?><methodCall><methodName>supervisor.getState</methodName>' +
    '<params></params></methodCall>';
  const response = await send('POST', '/RPC2', { body: call, headers: { 'Content-Type': 'text/xml' } });
  const doc = new DOMParser().parseFromString(await response.text(), 'text/xml');
  if (doc.querySelector('parsererror') || doc.querySelector('fault')) {
    throw new ApiError('reply', 'The supervisor did not tell its state.');
  }
  for (const member of doc.querySelectorAll('member')) {
    if (member.querySelector('name')?.textContent === 'statename') {
      return member.querySelector('value')?.textContent.trim() ?? '';
    }
  }
  throw new ApiError('reply', 'The supervisor did not tell its state.');
}

// Opens the live output of a program ("stdout" or "stderr"); the response's
// body is the stream. A program the supervisor does not know gives 400.
export async function openLogTail(name, stream, signal) {
  try {
    return await send('GET', `/logtail/${segment(name)}/${stream}`, { signal });
  } catch (err) {
    if (err instanceof ApiError && err.status === 400) {
      throw new ApiError('http', 'The supervisor has no program of that name.', 400);
    }
    throw err;
  }
}
