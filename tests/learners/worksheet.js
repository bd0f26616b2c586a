// A learner's worksheet in JavaScript (Node.js): standard input is read as
// bytes, block by block as it comes, with a stream's two reads written out;
// each write goes straight to standard output, and a write that fails is let go.
"use strict";
const fs = require("fs");

function write(text) {
  let data = Buffer.isBuffer(text) ? text : Buffer.from(text);
  while (data.length > 0) {
    try {
      data = data.subarray(fs.writeSync(1, data));
    } catch (e) {
      if (e.code !== "EAGAIN") return; // nobody reads it, or it cannot be written
    }
  }
}

const input = {
  block: Buffer.alloc(0),
  at: 0,
  good: true, // false once a read has failed or met the end of the input

  // The next byte, left unread; undefined at the end of the input.
  peek() {
    while (this.good && this.at === this.block.length) {
      const block = Buffer.alloc(1 << 16);
      let n = 0;
      try {
        n = fs.readSync(0, block, 0, block.length, null);
      } catch (e) {
        if (e.code === "EAGAIN") continue;
      }
      this.block = block.subarray(0, n);
      this.at = 0;
      this.good = n > 0;
    }
    return this.good ? this.block[this.at] : undefined;
  },
};

const isSpace = (c) => c === 0x20 || (c >= 0x09 && c <= 0x0d);
const isDigit = (c) => c >= 0x30 && c <= 0x39;

function skipSpace() {
  while (input.peek() !== undefined && isSpace(input.peek())) input.at++;
  return input.good;
}

function readName() {
  const parts = [];
  if (!skipSpace()) return Buffer.alloc(0);
  while (input.peek() !== undefined && !isSpace(input.peek())) {
    let end = input.at;
    while (end < input.block.length && !isSpace(input.block[end])) end++;
    parts.push(input.block.subarray(input.at, end));
    input.at = end;
  }
  return Buffer.concat(parts);
}

function readCount() {
  if (!skipSpace()) return 0;
  let sign = 1;
  if (input.peek() === 0x2b || input.peek() === 0x2d) {
    sign = input.peek() === 0x2d ? -1 : 1;
    input.at++;
  }
  let value = 0;
  let digits = 0;
  while (input.peek() !== undefined && isDigit(input.peek())) {
    value = Math.min(value * 10 + (input.peek() - 0x30), 2 ** 31);
    digits++;
    input.at++;
  }
  if (digits === 0) return 0;
  return Math.max(-(2 ** 31), Math.min(2 ** 31 - 1, sign * value));
}

write("Hello World!\n\n");
for (let i = 0; i <= 10; i++) write("Message loop!\n");
write("\n\n");

write("INPUT NAME:\n");
const name = readName();
write("Hello ");
write(name);
write("\n\n\n");

write("INPUT LOOP COUNT:\n");
const repeats = readCount();
if (repeats > 0) write(`INPUT SUCCESS! LOOP COUNT IS ${repeats}\n`);
else write("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
write("\n\n");

let count = "";
for (let x = 0; x <= 30; x++) {
  if (x % 15 === 0) count += `FIZZ AND BUZZ! ${x}\n`;
  else if (x % 3 === 0) count += `FIZZ! ${x}\n`;
  else if (x % 5 === 0) count += `BUZZ! ${x}\n`;
  else count += `${x}\n`;
}
write(count + "WORKSHEET COMPLETE!\n\n");
