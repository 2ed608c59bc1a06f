// The dashboard: polls the program list every 2 s while the page is
// visible, starts and stops programs, reloads the configuration and shows
// a program's live output. All text from the server is set as text.

import * as api from './api.js';
import { LogPane } from './logpane.js';
import { ProgramTable } from './programs.js';

const POLL_INTERVAL_MS = 2000;

const $ = (id) => document.getElementById(id);

const table = new ProgramTable($('program-rows'), onRowAction);
const logPane = new LogPane(
  { pre: $('log'), status: $('log-status'), pause: $('log-pause'), clear: $('log-clear') },
  api.openLogTail);

let pollTimer = 0;
let polling = false;     // a refresh is under way
let pollAgain = false;   // another was asked for meanwhile

// The outcome of the last user action.
function notify(text, error = false) {
  const notice = $('notice');
  notice.textContent = text;
  notice.classList.toggle('error', error);
  notice.hidden = text === '';
}

// A problem with the connection itself; empty when there is none.
function showConnectionProblem(text) {
  const box = $('connection');
  box.textContent = text;
  box.hidden = text === '';
  document.body.classList.toggle('stale', text !== '');
}

function showLastRefresh() {
  const now = new Date();
  const time = $('last-refresh');
  time.dateTime = now.toISOString();
  time.textContent = now.toLocaleTimeString();
}

function updateLogChoices(names) {
  const select = $('log-program');
  const current = [...select.options].slice(1).map((o) => o.value);
  if (current.length !== names.length || current.some((n, i) => n !== names[i])) {
    const chosen = select.value;
    select.length = 1;  // keeps the "none" entry
    for (const name of names) select.add(new Option(name, name));
    select.value = names.includes(chosen) ? chosen : '';
    if (select.value !== chosen) logPane.select('');
  }
}

async function refresh() {
  if (polling) {
    pollAgain = true;
    return;
  }
  polling = true;
  clearTimeout(pollTimer);
  try {
    const list = await api.listPrograms();
    let state = 'unknown';
    try {
      state = await api.supervisorState();
    } catch (err) {
      if (err.kind === 'auth' || err.kind === 'unreachable') throw err;
    }
    $('supervisor-state').textContent = state;
    const shown = table.update(list);
    $('no-programs').hidden = list.length !== 0;
    $('filter-count').textContent = `${shown} of ${list.length} shown`;
    updateLogChoices(table.names());
    if (logPane.name) logPane.programState(table.stateOf(logPane.name));
    showConnectionProblem('');
    showLastRefresh();
  } catch (err) {
    $('supervisor-state').textContent = err.kind === 'auth' ? 'access refused' : 'not reachable';
    showConnectionProblem(err.kind === 'unreachable'
      ? `${err.message} Is it running? Retrying every ${POLL_INTERVAL_MS / 1000} s.`
      : err.message);
  } finally {
    polling = false;
    if (pollAgain) {
      pollAgain = false;
      refresh();
    } else {
      schedule();
    }
  }
}

function schedule() {
  clearTimeout(pollTimer);
  if (document.visibilityState === 'visible') pollTimer = setTimeout(refresh, POLL_INTERVAL_MS);
}

async function changeProgram(action, name) {
  const [doing, done, call] = action === 'start'
    ? ['Starting', 'Started', api.startProgram]
    : ['Stopping', 'Stopped', api.stopProgram];
  table.setBusy(name, true);
  notify(`${doing} ${name}\u2026`);
  try {
    const ok = await call(name);
    notify(ok ? `${done} ${name}.` : `The supervisor could not ${action} ${name}.`, !ok);
  } catch (err) {
    notify(`Could not ${action} ${name}: ${err.message}`, true);
  } finally {
    table.setBusy(name, false);
    refresh();
  }
}

function onRowAction(action, name) {
  if (action === 'output') {
    $('log-program').value = name;
    logPane.select(name, $('log-stream').value);
    $('log-section').scrollIntoView({ block: 'nearest' });
    $('log').focus();
    return;
  }
  changeProgram(action, name);
}

async function reloadConfiguration() {
  const button = $('reload');
  button.disabled = true;
  notify('Reloading the configuration\u2026');
  try {
    const ok = await api.reloadSupervisor();
    notify(ok ? 'Configuration reloaded.' : 'The supervisor could not reload its configuration.', !ok);
  } catch (err) {
    notify(`Could not reload the configuration: ${err.message}`, true);
  } finally {
    button.disabled = false;
    refresh();
  }
}

$('reload').addEventListener('click', reloadConfiguration);
$('filter').addEventListener('input', (event) => {
  const shown = table.setFilter(event.target.value);
  $('filter-count').textContent = `${shown} of ${table.names().length} shown`;
});
$('log-program').addEventListener('change', (event) => logPane.select(event.target.value, $('log-stream').value));
$('log-stream').addEventListener('change', (event) => logPane.select(logPane.name, event.target.value));
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'visible') refresh();
  else clearTimeout(pollTimer);
});

logPane.select('');
refresh();
