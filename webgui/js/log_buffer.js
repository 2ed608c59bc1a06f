// LogBuffer: turns a byte stream into display lines for the output pane.
// Bytes are decoded as UTF-8 (invalid sequences become U+FFFD), control
// characters other than tab are shown as their Unicode control pictures, a
// line longer than `maxLineLength` is cut into several display lines, and
// only the last `maxLines` lines are kept. Works without a DOM.

export const DEFAULT_MAX_LINES = 5000;
export const DEFAULT_MAX_LINE_LENGTH = 2000;

// C0 controls except tab and line feed, and DEL.
const CONTROL_CHARS = /[\u0000-\u0008\u000b-\u001f\u007f]/g;

function showControl(ch) {
  const code = ch.charCodeAt(0);
  return String.fromCharCode(code === 0x7f ? 0x2421 : 0x2400 + code);
}

export class LogBuffer {
  constructor({ maxLines = DEFAULT_MAX_LINES, maxLineLength = DEFAULT_MAX_LINE_LENGTH } = {}) {
    this.maxLines = maxLines;
    this.maxLineLength = maxLineLength;
    this.lines = [];
    this.partial = '';
    this.dropped = 0;  // lines removed from the front since the last clear
    this.decoder = new TextDecoder('utf-8');
  }

  // Adds a block of bytes (Uint8Array) or text.
  push(chunk) {
    const text = typeof chunk === 'string' ? chunk : this.decoder.decode(chunk, { stream: true });
    this.addText(text);
  }

  // Ends the stream: a last line without a line end is kept as a line.
  finish() {
    this.addText(this.decoder.decode());
    if (this.partial !== '') {
      this.addLine(this.partial);
      this.partial = '';
      this.trim();
    }
    this.decoder = new TextDecoder('utf-8');
  }

  clear() {
    this.lines = [];
    this.partial = '';
    this.dropped = 0;
  }

  // The kept lines and the unfinished one, for display.
  text() {
    if (this.partial === '') return this.lines.join('\n');
    const partial = this.partial.replace(CONTROL_CHARS, showControl);
    return this.lines.length ? this.lines.join('\n') + '\n' + partial : partial;
  }

  addText(text) {
    if (text === '') return;
    const pieces = (this.partial + text.replace(/\r\n/g, '\n')).split('\n');
    this.partial = pieces.pop();
    for (const piece of pieces) this.addLine(piece);
    // An endless line is shown in full-length pieces as it grows.
    while (this.partial.length > this.maxLineLength) {
      this.addLine(this.partial.slice(0, this.maxLineLength));
      this.partial = this.partial.slice(this.maxLineLength);
    }
    this.trim();
  }

  addLine(line) {
    const shown = line.replace(CONTROL_CHARS, showControl);
    for (let at = 0; at < shown.length || at === 0; at += this.maxLineLength) {
      this.lines.push(shown.slice(at, at + this.maxLineLength));
    }
  }

  // Drops the oldest lines beyond the cap (once per block, not per line).
  trim() {
    const excess = this.lines.length - this.maxLines;
    if (excess > 0) {
      this.lines.splice(0, excess);
      this.dropped += excess;
    }
  }
}
