// A learner's worksheet in JavaScript (Node.js) that reads its input a line at
// a time with readline: the name is the first word of its line, the count the
// next line. Right for a name and a count on lines of their own; wrong where
// the count is on the name's line, and it waits for a line end that need not
// come.
"use strict";
const readline = require("readline");

const write = (text) => {
  try {
    require("fs").writeSync(1, Buffer.from(text, "latin1"));
  } catch (e) {
    // nobody reads it, or it cannot be written: write on
  }
};
const lines = [];
let waiting = null;
let ended = false;
process.stdin.setEncoding("latin1"); // a byte is a character: names of any bytes
const rl = readline.createInterface({ input: process.stdin, terminal: false });
rl.on("line", (line) => {
  lines.push(line);
  if (waiting) waiting();
});
rl.on("close", () => {
  ended = true;
  if (waiting) waiting();
});
const nextLine = () =>
  new Promise((resolve) => {
    const take = () => {
      if (lines.length > 0 || ended) {
        waiting = null;
        resolve(lines.length > 0 ? lines.shift() : "");
      } else {
        waiting = take;
      }
    };
    take();
  });

(async () => {
  write("Hello World!\n\n" + "Message loop!\n".repeat(11) + "\n\nINPUT NAME:\n");
  let nameLine = await nextLine();
  const white = /^[ \t\v\f\r]*$/;
  while (!ended && white.test(nameLine)) nameLine = await nextLine();
  const name = nameLine.replace(/^[ \t\v\f\r]+/, "").split(/[ \t\v\f\r]+/)[0];
  write("Hello " + name + "\n\n\nINPUT LOOP COUNT:\n");
  let countLine = await nextLine();
  while (!ended && white.test(countLine)) countLine = await nextLine();
  let repeats = parseInt(countLine.replace(/^[ \t\v\f\r]+/, ""), 10);
  repeats = Number.isNaN(repeats) ? 0 : Math.max(-(2 ** 31), Math.min(2 ** 31 - 1, repeats));
  write(repeats > 0 ? "INPUT SUCCESS! LOOP COUNT IS " + repeats + "\n"
    : "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
  let count = "\n\n";
  for (let x = 0; x <= 30; x++) {
    count += (x % 15 === 0 ? "FIZZ AND BUZZ! " : x % 3 === 0 ? "FIZZ! " : x % 5 === 0 ? "BUZZ! " : "") + x + "\n";
  }
  write(count + "WORKSHEET COMPLETE!\n\n");
  process.exit(0);
})();
