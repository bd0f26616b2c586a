// A learner's worksheet in Java: the name is read as bytes, so that it is
// greeted exactly as typed, and the count with a stream's rules written out;
// System.out is flushed before each read.
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;

public class Worksheet {
    private static final InputStream in = System.in;
    private static final byte[] block = new byte[1 << 16]; // the input read so far, from `at`
    private static int at = 0;
    private static int end = 0;
    private static boolean good = true; // false once a read has failed or met the end

    private static boolean isSpace(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == 0x0b || c == '\f' || c == '\r';
    }

    // The next byte, left unread; -1 at the end of the input.
    private static int peek() {
        if (good && at == end) {
            try {
                end = in.read(block); // what has come, once anything has
            } catch (IOException e) {
                end = -1;
            }
            at = 0;
            good = end > 0;
        }
        return good ? block[at] & 0xff : -1;
    }

    private static void take() {
        at++;
    }

    private static boolean skipSpace() {
        for (int c = peek(); c >= 0; c = peek()) {
            if (!isSpace(c)) {
                return true;
            }
            take();
        }
        return false;
    }

    // The name, in a stream of its own: it is written from there, not copied.
    private static ByteArrayOutputStream readName() {
        ByteArrayOutputStream name = new ByteArrayOutputStream();
        if (skipSpace()) {
            try {
                for (int c = peek(); c >= 0 && !isSpace(c); c = peek()) {
                    int from = at;
                    while (at < end && !isSpace(block[at] & 0xff)) {
                        at++;
                    }
                    name.write(block, from, at - from);
                }
            } catch (OutOfMemoryError e) {
                good = false; // storage ran out: keep what was read
            }
        }
        return name;
    }

    private static int readCount() {
        if (!skipSpace()) {
            return 0;
        }
        boolean negative = false;
        int c = peek();
        if (c == '+' || c == '-') {
            negative = c == '-';
            take();
        }
        long value = 0;
        int digits = 0;
        for (c = peek(); c >= '0' && c <= '9'; c = peek()) {
            value = Math.min(value * 10 + (c - '0'), Integer.MAX_VALUE + 1L);
            digits++;
            take();
        }
        if (digits == 0) {
            return 0;
        }
        value = negative ? -value : value;
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, value));
    }

    public static void main(String[] args) {
        System.out.print("Hello World!\n\n");
        for (int i = 0; i <= 10; i++) {
            System.out.print("Message loop!\n");
        }
        System.out.print("\n\n");

        System.out.print("INPUT NAME:\n");
        System.out.flush();
        ByteArrayOutputStream name = readName();
        System.out.print("Hello ");
        try {
            name.writeTo(System.out);
        } catch (IOException e) {
            // System.out keeps its errors to itself; writeTo declares them all the same
        }
        System.out.print("\n\n\n");
        System.out.flush();

        System.out.print("INPUT LOOP COUNT:\n");
        System.out.flush();
        int repeats = readCount();
        if (repeats > 0) {
            System.out.print("INPUT SUCCESS! LOOP COUNT IS " + repeats + "\n");
        } else {
            System.out.print("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
        }
        System.out.print("\n\n");

        for (int x = 0; x <= 30; x++) {
            if (x % 15 == 0) {
                System.out.print("FIZZ AND BUZZ! " + x + "\n");
            } else if (x % 3 == 0) {
                System.out.print("FIZZ! " + x + "\n");
            } else if (x % 5 == 0) {
                System.out.print("BUZZ! " + x + "\n");
            } else {
                System.out.print(x + "\n");
            }
        }
        System.out.print("WORKSHEET COMPLETE!\n\n");
        System.out.flush();
    }
}
