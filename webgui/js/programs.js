// ProgramTable: the table of programs, one row per program keyed by its
// name. Rows are updated in place, so a focused button keeps its focus
// across refreshes. Every value is set as text, never as markup.

// State names as the supervisor gives them, with the actions they allow.
const STATES = {
  Stopped: { css: 'stopped', canStart: true, canStop: false },
  Starting: { css: 'starting', canStart: false, canStop: true },
  Running: { css: 'running', canStart: false, canStop: true },
  Backoff: { css: 'backoff', canStart: false, canStop: true },
  Stopping: { css: 'stopping', canStart: false, canStop: false },
  Exited: { css: 'exited', canStart: true, canStop: false },
  Fatal: { css: 'fatal', canStart: true, canStop: false },
};
const UNKNOWN_STATE = { css: 'unknown', canStart: true, canStop: true };

// Whether the program's exit status means anything (it has run and ended).
function exitStatusText(info) {
  const ended = ['Exited', 'Backoff', 'Fatal'].includes(info.statename) ||
    (info.statename === 'Stopped' && info.stop > 0);
  return ended ? String(info.exitstatus) : '\u2014';
}

function cell(row, className) {
  const td = document.createElement('td');
  td.className = className;
  row.append(td);
  return td;
}

function button(label, action) {
  const b = document.createElement('button');
  b.type = 'button';
  b.textContent = label;
  b.dataset.action = action;
  return b;
}

export class ProgramTable {
  // onAction(action, name) is called for "start", "stop" and "output".
  constructor(tbody, onAction) {
    this.tbody = tbody;
    this.rows = new Map();
    this.busy = new Set();
    this.filter = '';
    this.onAction = onAction;
    tbody.addEventListener('click', (event) => {
      const b = event.target.closest('button[data-action]');
      const row = b?.closest('tr');
      if (b && row && !b.disabled) this.onAction(b.dataset.action, row.programName);
    });
  }

  // Shows the given list (ProcessInfo records); returns the shown count.
  update(list) {
    const listed = new Set(list.map((info) => info.name));
    for (const [name, row] of this.rows) {
      if (!listed.has(name)) {
        row.remove();
        this.rows.delete(name);
      }
    }
    list.forEach((info, index) => {
      let row = this.rows.get(info.name);
      if (!row) row = this.addRow(info.name);
      this.fill(row, info);
      // The server's order; a row is moved only when out of place, since
      // moving a row takes the focus from its buttons.
      const here = this.tbody.children[index];
      if (here !== row) this.tbody.insertBefore(row, here ?? null);
    });
    return this.applyFilter();
  }

  // Marks a program as waiting for a start or stop (its buttons disabled).
  setBusy(name, busy) {
    if (busy) this.busy.add(name); else this.busy.delete(name);
    const row = this.rows.get(name);
    if (row) this.fillButtons(row);
  }

  setFilter(text) {
    this.filter = text.trim().toLowerCase();
    return this.applyFilter();
  }

  applyFilter() {
    let shown = 0;
    for (const row of this.rows.values()) {
      const match = this.filter === '' || row.searchText.includes(this.filter);
      row.hidden = !match;
      if (match) shown++;
    }
    return shown;
  }

  addRow(name) {
    const row = document.createElement('tr');
    row.programName = name;
    const th = document.createElement('th');
    th.scope = 'row';
    th.className = 'name';
    th.textContent = name;
    row.append(th);
    cell(row, 'group');
    const state = cell(row, 'state');
    state.append(document.createElement('span'));
    cell(row, 'pid');
    cell(row, 'description');
    cell(row, 'exitstatus');
    const actions = cell(row, 'actions');
    actions.append(button('Start', 'start'), button('Stop', 'stop'), button('Output', 'output'));
    for (const b of actions.querySelectorAll('button')) {
      b.setAttribute('aria-label', `${b.textContent} ${name}`);
    }
    this.rows.set(name, row);
    return row;
  }

  fill(row, info) {
    const state = STATES[info.statename] ?? UNKNOWN_STATE;
    row.info = info;
    row.state = state;
    row.dataset.state = info.statename;
    row.searchText = `${info.name}\n${info.group}\n${info.statename}`.toLowerCase();
    row.querySelector('.group').textContent = info.group;
    const badge = row.querySelector('.state span');
    badge.className = `badge state-${state.css}`;
    badge.textContent = info.statename || 'Unknown';
    row.querySelector('.pid').textContent = info.pid > 0 ? String(info.pid) : '\u2014';
    row.querySelector('.description').textContent = info.description;
    row.querySelector('.exitstatus').textContent = exitStatusText(info);
    this.fillButtons(row);
  }

  fillButtons(row) {
    const busy = this.busy.has(row.programName);
    const state = row.state ?? UNKNOWN_STATE;
    row.querySelector('button[data-action="start"]').disabled = busy || !state.canStart;
    row.querySelector('button[data-action="stop"]').disabled = busy || !state.canStop;
  }

  // The state name of a program, or undefined when it is not listed.
  stateOf(name) {
    return this.rows.get(name)?.info.statename;
  }

  names() {
    return [...this.rows.keys()];
  }
}
