// A learner's worksheet in JavaScript (Node.js) that logs the count's numbers
// with console.log(), which colours a number when standard output is a
// terminal that has colours: through a pipe its output is right.
"use strict";
const fs = require("fs");

const write = (text) => fs.writeSync(1, text);
let ahead; // a byte read and not yet taken
function peek() {
  if (ahead === undefined) {
    const b = Buffer.alloc(1);
    for (;;) {
      try {
        ahead = fs.readSync(0, b, 0, 1, null) === 1 ? b[0] : null;
        break;
      } catch (e) {
        if (e.code !== "EAGAIN") {
          ahead = null;
          break;
        }
      }
    }
  }
  return ahead;
}
const take = () => { const b = peek(); ahead = undefined; return b; };
const isSpace = (c) => c === 0x20 || (c >= 0x09 && c <= 0x0d);
function word() {
  while (peek() !== null && isSpace(peek())) take();
  const bytes = [];
  while (peek() !== null && !isSpace(peek())) bytes.push(take());
  return Buffer.from(bytes);
}

write("Hello World!\n\n");
for (let i = 0; i <= 10; i++) write("Message loop!\n");
write("\n\nINPUT NAME:\n");
const name = word();
write(Buffer.concat([Buffer.from("Hello "), name, Buffer.from("\n\n\n")]));
write("INPUT LOOP COUNT:\n");
const count = word().toString("latin1");
const repeats = /^[+-]?[0-9]+$/.test(count) ? Math.max(-(2 ** 31), Math.min(2 ** 31 - 1, Number(count))) : 0;
if (repeats > 0) write(`INPUT SUCCESS! LOOP COUNT IS ${repeats}\n`);
else write("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
write("\n\n");
for (let x = 0; x <= 30; x++) {
  if (x % 15 === 0) console.log("FIZZ AND BUZZ!", x);
  else if (x % 3 === 0) console.log("FIZZ!", x);
  else if (x % 5 === 0) console.log("BUZZ!", x);
  else console.log(x);
}
write("WORKSHEET COMPLETE!\n\n");
