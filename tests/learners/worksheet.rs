// A learner's worksheet in Rust: the two reads of a stream written out over a
// locked, buffered standard input; writes that fail are let go, and a name
// that storage cannot hold is kept as far as it was read.
use std::io::{self, BufRead, Write};

struct Input<R: BufRead> {
    reader: R,
    good: bool, // false once a read has failed or met the end of the input
}

fn is_space(c: u8) -> bool {
    matches!(c, b' ' | b'\t' | b'\n' | b'\x0b' | b'\x0c' | b'\r')
}

impl<R: BufRead> Input<R> {
    fn peek(&mut self) -> Option<u8> {
        if !self.good {
            return None;
        }
        match self.reader.fill_buf() {
            Ok(buf) if !buf.is_empty() => Some(buf[0]),
            _ => {
                self.good = false;
                None
            }
        }
    }

    fn skip_space(&mut self) -> bool {
        while let Some(c) = self.peek() {
            if !is_space(c) {
                return true;
            }
            self.reader.consume(1);
        }
        false
    }

    fn read_name(&mut self) -> Vec<u8> {
        let mut name = Vec::new();
        if !self.skip_space() {
            return name;
        }
        while self.peek().is_some() {
            let buf = self.reader.fill_buf().unwrap_or(&[]);
            let n = buf.iter().position(|&c| is_space(c)).unwrap_or(buf.len());
            let word_ends = n < buf.len();
            if name.try_reserve(n).is_err() {
                self.good = false; // storage ran out: keep what was read
                break;
            }
            name.extend_from_slice(&buf[..n]);
            self.reader.consume(n);
            if word_ends {
                break;
            }
        }
        name
    }

    fn read_count(&mut self) -> i32 {
        if !self.skip_space() {
            return 0;
        }
        let mut negative = false;
        if let Some(c @ (b'+' | b'-')) = self.peek() {
            negative = c == b'-';
            self.reader.consume(1);
        }
        let mut value: i64 = 0;
        let mut digits = 0;
        while let Some(c @ b'0'..=b'9') = self.peek() {
            value = (value * 10 + i64::from(c - b'0')).min(i64::from(i32::MAX) + 1);
            digits += 1;
            self.reader.consume(1);
        }
        if digits == 0 {
            return 0;
        }
        let value = if negative { -value } else { value };
        value.clamp(i64::from(i32::MIN), i64::from(i32::MAX)) as i32
    }
}

fn main() {
    let stdin = io::stdin();
    let mut input = Input {
        reader: stdin.lock(),
        good: true,
    };
    let mut out = io::BufWriter::new(io::stdout().lock());

    let _ = write!(out, "Hello World!\n\n");
    for _i in 0..=10 {
        let _ = writeln!(out, "Message loop!");
    }
    let _ = write!(out, "\n\n");

    let _ = writeln!(out, "INPUT NAME:");
    let _ = out.flush();
    let name = input.read_name();
    let _ = out.write_all(b"Hello ");
    let _ = out.write_all(&name);
    let _ = write!(out, "\n\n\n");
    let _ = out.flush();
    drop(name);

    let _ = writeln!(out, "INPUT LOOP COUNT:");
    let _ = out.flush();
    let repeats = input.read_count();
    if repeats > 0 {
        let _ = writeln!(out, "INPUT SUCCESS! LOOP COUNT IS {}", repeats);
    } else {
        let _ = writeln!(
            out,
            "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!"
        );
    }
    let _ = write!(out, "\n\n");

    for x in 0..=30 {
        let _ = match (x % 3, x % 5) {
            (0, 0) => writeln!(out, "FIZZ AND BUZZ! {}", x),
            (0, _) => writeln!(out, "FIZZ! {}", x),
            (_, 0) => writeln!(out, "BUZZ! {}", x),
            _ => writeln!(out, "{}", x),
        };
    }
    let _ = write!(out, "WORKSHEET COMPLETE!\n\n");
    let _ = out.flush();
}
