// A learner's worksheet in Java that reads the name with Scanner.next() and
// the count with hasNextInt() and nextInt(): right for a plain count, wrong
// for one with more than digits in its word (12abc, 42nd) and for one past
// the 32-bit range, which nextInt() does not take.
import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.util.Scanner;

public class NextInt {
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
        String name = sc.hasNext() ? sc.next() : "";
        out.print("Hello " + name + "\n\n\n");

        out.print("INPUT LOOP COUNT:\n");
        out.flush();
        int count = sc.hasNextInt() ? sc.nextInt() : 0;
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
}
