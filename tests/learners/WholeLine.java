// A learner's worksheet in Java that reads the name with Scanner.nextLine():
// right for a name on a line of its own, wrong where more follows it there.
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Scanner;

public class WholeLine {
    public static void main(String[] args) {
        // A byte is a character, both ways, and white space is the six bytes alone.
        Scanner sc = new Scanner(System.in, StandardCharsets.ISO_8859_1);
        sc.useDelimiter("[ \t\n\u000b\f\r]+");
        PrintStream out = new PrintStream(new FileOutputStream(FileDescriptor.out), true,
                StandardCharsets.ISO_8859_1);

        out.print("Hello World!\n\n");
        for (int i = 0; i <= 10; i++) {
            out.print("Message loop!\n");
        }
        out.print("\n\n");

        out.print("INPUT NAME:\n");
        out.flush();
        String name = sc.hasNextLine() ? sc.nextLine() : "";
        out.print("Hello " + name + "\n\n\n");

        out.print("INPUT LOOP COUNT:\n");
        out.flush();
        String word = sc.hasNext() ? sc.next() : "";
        int count = readCount(word);
        if (count > 0) {
            out.print("INPUT SUCCESS! LOOP COUNT IS " + count + "\n");
        } else {
            out.print("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
        }
        out.print("\n\n");

        for (int x = 0; x <= 30; x++) {
            if (x % 15 == 0) {
                out.print("FIZZ AND BUZZ! " + x + "\n");
            } else if (x % 3 == 0) {
                out.print("FIZZ! " + x + "\n");
            } else if (x % 5 == 0) {
                out.print("BUZZ! " + x + "\n");
            } else {
                out.print(x + "\n");
            }
        }
        out.print("WORKSHEET COMPLETE!\n\n");
        out.flush();
    }

    // The digits at the start of the word, after a sign, as far as 32 bits go.
    static int readCount(String word) {
        int i = 0;
        boolean minus = false;
        if (i < word.length() && (word.charAt(i) == '+' || word.charAt(i) == '-')) {
            minus = word.charAt(i) == '-';
            i++;
        }
        long value = 0;
        for (; i < word.length() && Character.isDigit(word.charAt(i)); i++) {
            value = Math.min(value * 10 + (word.charAt(i) - '0'), 2147483648L);
        }
        if (minus) {
            value = -value;
        }
        return (int) Math.max(Integer.MIN_VALUE, Math.min(Integer.MAX_VALUE, value));
    }
}
