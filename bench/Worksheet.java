// A correct worksheet in Java, for bench/run: how long the checker takes on a
// program that starts a virtual machine for every run.
import java.io.BufferedInputStream;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.PrintStream;

public class Worksheet {
    private static final PrintStream OUT = new PrintStream(System.out, false);

    private static boolean white(int c) {
        return c == ' ' || c == '\t' || c == '\n' || c == 0x0b || c == '\f' || c == '\r';
    }

    private static void say(String s) {
        OUT.print(s);
    }

    public static void main(String[] args) throws IOException {
        InputStream in = new BufferedInputStream(System.in, 1 << 16);
        StringBuilder head = new StringBuilder("Hello World!\n\n");
        for (int i = 0; i <= 10; i++) {
            head.append("Message loop!\n");
        }
        say(head.append("\n\nINPUT NAME:\n").toString());
        OUT.flush();
        int c = in.read();
        while (c >= 0 && white(c)) {
            c = in.read();
        }
        ByteArrayOutputStream name = new ByteArrayOutputStream();
        while (c >= 0 && !white(c)) {
            name.write(c);
            c = in.read();
        }
        say("Hello ");
        name.writeTo(OUT);
        say("\n\n\nINPUT LOOP COUNT:\n");
        OUT.flush();
        long value = 0;
        if (c >= 0) {
            c = in.read();
            while (c >= 0 && white(c)) {
                c = in.read();
            }
            int sign = 1;
            if (c == '+' || c == '-') {
                sign = c == '-' ? -1 : 1;
                c = in.read();
            }
            int digits = 0;
            for (; c >= '0' && c <= '9'; c = in.read(), digits++) {
                if (value <= (long) Integer.MAX_VALUE + 1) {
                    value = value * 10 + (c - '0');
                }
            }
            value = digits == 0 ? 0 : sign * value;
            value = Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, value));
        }
        StringBuilder rest = new StringBuilder();
        rest.append(value > 0 ? "INPUT SUCCESS! LOOP COUNT IS " + value + "\n"
                              : "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
        rest.append("\n\n");
        for (int x = 0; x <= 30; x++) {
            rest.append(x % 15 == 0 ? "FIZZ AND BUZZ! " : x % 3 == 0 ? "FIZZ! " : x % 5 == 0 ? "BUZZ! " : "")
                .append(x).append('\n');
        }
        say(rest.append("WORKSHEET COMPLETE!\n\n").toString());
        OUT.flush();
    }
}
