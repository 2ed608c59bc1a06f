// LogPane: the live output of one program in a <pre>. Reads the
// supervisor's log tail as a stream, keeps the last lines (LogBuffer) and
// follows new output unless paused or scrolled up. The tail ends when the
// program stops; the pane opens it again once told the program runs.

import { LogBuffer } from './log_buffer.js';

const LIVE_STATES = new Set(['Starting', 'Running']);

export class LogPane {
  // elements: { pre, status, pause, clear }; openTail(name, stream, signal)
  // resolves to a Response whose body is the stream.
  constructor(elements, openTail) {
    this.el = elements;
    this.openTail = openTail;
    this.buffer = new LogBuffer();
    this.name = '';
    this.stream = 'stdout';
    this.controller = null;   // of the open tail, if any
    this.live = false;        // the open tail has answered
    this.paused = false;
    this.unseen = 0;          // blocks received while paused
    this.frame = 0;
    this.refused = false;     // the last attempt was refused: wait for a new choice
    elements.pause.addEventListener('click', () => this.setPaused(!this.paused));
    elements.clear.addEventListener('click', () => this.clear());
  }

  // Shows the output of `name` (empty: none) on `stream` from now on.
  select(name, stream = this.stream) {
    if (name === this.name && stream === this.stream && (this.controller || !name)) return;
    this.disconnect();
    this.name = name;
    this.stream = stream;
    this.refused = false;
    this.buffer.clear();
    this.render();
    if (!name) this.setStatus('Choose a program to follow its output.');
    else this.connect();
  }

  // Told on every refresh: the state name of the selected program.
  programState(stateName) {
    if (!this.name || this.controller || this.refused) return;
    if (LIVE_STATES.has(stateName)) this.connect();
  }

  setPaused(paused) {
    this.paused = paused;
    this.el.pause.textContent = paused ? 'Resume' : 'Pause';
    this.el.pause.setAttribute('aria-pressed', String(paused));
    if (!paused) {
      this.unseen = 0;
      this.schedule();
    }
    this.showLiveStatus();
  }

  clear() {
    this.buffer.clear();
    this.unseen = 0;
    this.render();
  }

  disconnect() {
    if (this.controller) this.controller.abort();
    this.controller = null;
  }

  async connect() {
    const controller = new AbortController();
    this.controller = controller;
    const { name, stream } = this;
    this.setStatus(`Connecting to the ${stream} of ${name}\u2026`);
    try {
      const response = await this.openTail(name, stream, controller.signal);
      if (this.controller !== controller) return;
      this.live = true;
      this.showLiveStatus();
      await this.read(response.body.getReader(), controller);
      if (this.controller !== controller) return;
      this.setStatus(`The ${stream} of ${name} ended (the program stopped); ` +
        'it is followed again when the program runs.');
    } catch (err) {
      if (this.controller !== controller || err.name === 'AbortError') return;
      this.refused = err.status === 400 || err.kind === 'auth';
      this.setStatus(`No output of ${name}: ${err.message}`, true);
    } finally {
      if (this.controller === controller) {
        this.controller = null;
        this.live = false;
      }
    }
  }

  async read(reader, controller) {
    try {
      for (;;) {
        const { done, value } = await reader.read();
        if (done || this.controller !== controller) break;
        this.buffer.push(value);
        if (this.paused) {
          this.unseen++;
          this.showLiveStatus();
        } else {
          this.schedule();
        }
      }
    } catch (err) {
      if (err.name === 'AbortError' || this.controller !== controller) throw err;
      throw new Error('the connection broke off');
    } finally {
      this.buffer.finish();
      this.schedule();
    }
  }

  showLiveStatus() {
    if (!this.controller || !this.live) return;
    const what = `the ${this.stream} of ${this.name}`;
    if (this.paused) {
      this.setStatus(`Paused; ${what} is still read` + (this.unseen ? ' and new output waits.' : '.'));
    } else {
      this.setStatus(`Following ${what}.`);
    }
  }

  setStatus(text, error = false) {
    this.el.status.textContent = text;
    this.el.status.classList.toggle('error', error);
  }

  // Draws at the next frame, at most once per frame however fast blocks come.
  schedule() {
    if (this.paused || this.frame) return;
    this.frame = requestAnimationFrame(() => {
      this.frame = 0;
      this.render();
    });
  }

  render() {
    const pre = this.el.pre;
    const atEnd = pre.scrollHeight - pre.scrollTop - pre.clientHeight < 32;
    pre.textContent = this.buffer.text();
    if (atEnd) pre.scrollTop = pre.scrollHeight;
  }
}
