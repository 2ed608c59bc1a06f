// The output pane's line buffer: decoding, splitting, caps.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { LogBuffer } from '../../webgui/js/log_buffer.js';

const bytes = (...values) => new Uint8Array(values);
const utf8 = (text) => new TextEncoder().encode(text);

test('turns blocks into display lines', () => {
  const cases = [
    { name: 'lines across blocks', blocks: ['ab', 'c\nde', 'f\n'], want: ['abc', 'def'] },
    { name: 'unfinished last line', blocks: ['a\nb'], want: ['a', 'b'] },
    { name: 'CRLF ends', blocks: ['a\r\nb\r\n'], want: ['a', 'b'] },
    { name: 'empty lines kept', blocks: ['\n\nx\n'], want: ['', '', 'x'] },
    { name: 'UTF-8 split inside a character', blocks: [bytes(0x68, 0xc3), bytes(0xa9, 0x0a)], want: ['hé'] },
    { name: 'invalid bytes', blocks: [bytes(0x61, 0xff, 0xfe, 0x62, 0x0a)], want: ['a\ufffd\ufffdb'] },
    { name: 'controls shown, tab kept', blocks: [bytes(0x01, 0x09, 0x1b, 0x7f, 0x00, 0x0a)],
      want: ['\u2401\t\u241b\u2421\u2400'] },
    { name: 'markup stays text', blocks: [utf8('<script>x</script>\n')], want: ['<script>x</script>'] },
  ];
  for (const c of cases) {
    const buffer = new LogBuffer();
    for (const block of c.blocks) buffer.push(block);
    buffer.finish();
    assert.deepEqual(buffer.lines, c.want, c.name);
  }
});

test('keeps only the last lines', () => {
  const buffer = new LogBuffer({ maxLines: 3 });
  buffer.push(utf8('1\n2\n3\n4\n5\n'));
  assert.deepEqual(buffer.lines, ['3', '4', '5']);
  assert.equal(buffer.dropped, 2);
  buffer.clear();
  assert.equal(buffer.text(), '');
});

test('cuts long lines, also while they are still growing', () => {
  const buffer = new LogBuffer({ maxLines: 100, maxLineLength: 4 });
  buffer.push('abcdefghij');
  assert.deepEqual(buffer.lines, ['abcd', 'efgh']);
  assert.equal(buffer.text(), 'abcd\nefgh\nij');
  buffer.push('\n');
  assert.deepEqual(buffer.lines, ['abcd', 'efgh', 'ij']);
});

test('a flood in one block keeps the cap', () => {
  const buffer = new LogBuffer({ maxLines: 1000 });
  const block = Array.from({ length: 50000 }, (_, i) => `line ${i}`).join('\n') + '\n';
  buffer.push(block);
  assert.equal(buffer.lines.length, 1000);
  assert.equal(buffer.lines[0], 'line 49000');
  assert.equal(buffer.lines.at(-1), 'line 49999');
});
