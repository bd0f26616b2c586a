// A learner's worksheet in Go: the input is read byte by byte through a
// bufio.Reader, with the rules of a stream's two reads written out; the output
// is buffered and flushed before each read.
package main

import (
	"bufio"
	"fmt"
	"math"
	"os"
)

var in = bufio.NewReader(os.Stdin)
var out = bufio.NewWriter(os.Stdout)
var good = true // false once a read has failed or met the end of the input

func isSpace(c byte) bool {
	return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'
}

// peek returns the next byte without taking it; ok is false at the end.
func peek() (c byte, ok bool) {
	if !good {
		return 0, false
	}
	b, err := in.Peek(1)
	if err != nil {
		good = false
		return 0, false
	}
	return b[0], true
}

func skipSpace() bool {
	for {
		c, ok := peek()
		if !ok {
			return false
		}
		if !isSpace(c) {
			return true
		}
		in.ReadByte()
	}
}

func readName() []byte {
	var name []byte
	if !skipSpace() {
		return name
	}
	for c, ok := peek(); ok && !isSpace(c); c, ok = peek() {
		name = append(name, c)
		in.ReadByte()
	}
	return name
}

func readCount() int32 {
	if !skipSpace() {
		return 0
	}
	negative := false
	if c, _ := peek(); c == '+' || c == '-' {
		negative = c == '-'
		in.ReadByte()
	}
	var value int64
	digits := 0
	for c, ok := peek(); ok && c >= '0' && c <= '9'; c, ok = peek() {
		if value <= math.MaxInt32+1 {
			value = value*10 + int64(c-'0')
		}
		digits++
		in.ReadByte()
	}
	if digits == 0 {
		return 0
	}
	if negative {
		value = -value
	}
	if value > math.MaxInt32 {
		return math.MaxInt32
	}
	if value < math.MinInt32 {
		return math.MinInt32
	}
	return int32(value)
}

func main() {
	defer out.Flush()
	fmt.Fprint(out, "Hello World!\n\n")
	for i := 0; i <= 10; i++ {
		fmt.Fprint(out, "Message loop!\n")
	}
	fmt.Fprint(out, "\n\n")

	fmt.Fprint(out, "INPUT NAME:\n")
	out.Flush()
	name := readName()
	fmt.Fprint(out, "Hello ")
	out.Write(name)
	fmt.Fprint(out, "\n\n\n")
	out.Flush()

	fmt.Fprint(out, "INPUT LOOP COUNT:\n")
	out.Flush()
	repeats := readCount()
	if repeats > 0 {
		fmt.Fprintf(out, "INPUT SUCCESS! LOOP COUNT IS %d\n", repeats)
	} else {
		fmt.Fprint(out, "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n")
	}
	fmt.Fprint(out, "\n\n")

	for x := 0; x <= 30; x++ {
		switch {
		case x%15 == 0:
			fmt.Fprintf(out, "FIZZ AND BUZZ! %d\n", x)
		case x%3 == 0:
			fmt.Fprintf(out, "FIZZ! %d\n", x)
		case x%5 == 0:
			fmt.Fprintf(out, "BUZZ! %d\n", x)
		default:
			fmt.Fprintf(out, "%d\n", x)
		}
	}
	fmt.Fprint(out, "WORKSHEET COMPLETE!\n\n")
}
