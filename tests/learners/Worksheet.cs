// A learner's worksheet in C#: standard input and output as streams of bytes
// (no text decoding, so that a name is greeted exactly as typed), a stream's
// two reads written out, and the output flushed before each read.
using System;
using System.IO;
using System.Text;

static class Worksheet
{
    static readonly Stream input = Console.OpenStandardInput();
    static readonly Stream output = new BufferedStream(Console.OpenStandardOutput());
    static readonly byte[] block = new byte[1 << 16]; // the input read so far, from `at`
    static int at = 0, end = 0;
    static bool good = true; // false once a read has failed or met the end

    static bool IsSpace(int c) => c == ' ' || (c >= '\t' && c <= '\r');

    // The next byte, left unread; -1 at the end of the input.
    static int Peek()
    {
        if (good && at == end)
        {
            try { end = input.Read(block, 0, block.Length); } catch (IOException) { end = 0; }
            at = 0;
            good = end > 0;
        }
        return good ? block[at] : -1;
    }

    static void Take() => at++;

    static void Write(byte[] bytes, int count)
    {
        try { output.Write(bytes, 0, count); } catch (IOException) { }
    }

    static void Write(byte[] bytes) => Write(bytes, bytes.Length);

    static void Write(string text) => Write(Encoding.ASCII.GetBytes(text));

    static void Flush()
    {
        try { output.Flush(); } catch (IOException) { }
    }

    static bool SkipSpace()
    {
        while (Peek() >= 0 && IsSpace(Peek()))
            Take();
        return good;
    }

    // The name, in a stream of its own: it is written from there, not copied.
    static MemoryStream ReadName()
    {
        var name = new MemoryStream();
        try
        {
            if (SkipSpace())
            {
                for (int c = Peek(); c >= 0 && !IsSpace(c); c = Peek())
                {
                    int from = at;
                    while (at < end && !IsSpace(block[at]))
                        at++;
                    name.Write(block, from, at - from);
                }
            }
        }
        catch (OutOfMemoryException)
        {
            good = false; // storage ran out: keep what was read
        }
        return name;
    }

    static int ReadCount()
    {
        if (!SkipSpace())
            return 0;
        bool negative = false;
        if (Peek() == '+' || Peek() == '-')
        {
            negative = Peek() == '-';
            Take();
        }
        long value = 0;
        int digits = 0;
        for (int c = Peek(); c >= '0' && c <= '9'; c = Peek())
        {
            value = Math.Min(value * 10 + (c - '0'), int.MaxValue + 1L);
            digits++;
            Take();
        }
        if (digits == 0)
            return 0;
        return (int)Math.Max(int.MinValue, Math.Min(int.MaxValue, negative ? -value : value));
    }

    static void Main()
    {
        Write("Hello World!\n\n");
        for (int i = 0; i <= 10; i++)
            Write("Message loop!\n");
        Write("\n\n");

        Write("INPUT NAME:\n");
        Flush();
        MemoryStream name = ReadName();
        Write("Hello ");
        Write(name.GetBuffer(), (int)name.Length);
        Write("\n\n\n");
        Flush();

        Write("INPUT LOOP COUNT:\n");
        Flush();
        int repeats = ReadCount();
        if (repeats > 0)
            Write($"INPUT SUCCESS! LOOP COUNT IS {repeats}\n");
        else
            Write("SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n");
        Write("\n\n");

        for (int x = 0; x <= 30; x++)
        {
            if (x % 15 == 0)
                Write($"FIZZ AND BUZZ! {x}\n");
            else if (x % 3 == 0)
                Write($"FIZZ! {x}\n");
            else if (x % 5 == 0)
                Write($"BUZZ! {x}\n");
            else
                Write($"{x}\n");
        }
        Write("WORKSHEET COMPLETE!\n\n");
        Flush();
    }
}
