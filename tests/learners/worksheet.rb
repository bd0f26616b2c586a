# A learner's worksheet in Ruby: standard input is read as bytes, block by
# block as it comes, with a stream's two reads written out; standard output is
# synchronous, so each prompt is seen at once, and a write that fails is let go.
$stdout.sync = true

def say(text)
  $stdout.write(text)
rescue SystemCallError, IOError
  # nobody reads it, or it cannot be written
end

class Input
  SPACE = " \t\n\v\f\r".b

  def initialize(stream)
    @stream = stream
    @block = "".b
    @at = 0
    @good = true # false once a read has failed or met the end of the input
  end

  attr_reader :good

  # The next byte, left unread; nil at the end of the input.
  def peek
    if @good && @at == @block.bytesize
      begin
        @block = @stream.readpartial(1 << 16)
        @at = 0
      rescue EOFError, SystemCallError, IOError
        @good = false
      end
    end
    @good ? @block.getbyte(@at) : nil
  end

  def take = @at += 1

  def skip_space
    take while peek && SPACE.include?(peek.chr)
    @good
  end

  def read_name
    name = "".b
    return name unless skip_space
    while peek && !SPACE.include?(peek.chr)
      ends = SPACE.each_char.filter_map { |c| @block.index(c, @at) }.min || @block.bytesize
      name << @block.byteslice(@at...ends)
      @at = ends
    end
    name
  rescue NoMemoryError
    @good = false # storage ran out: keep what was read
    name
  end

  def read_count
    return 0 unless skip_space
    sign = 1
    if [43, 45].include?(peek) # "+" or "-"
      sign = peek == 45 ? -1 : 1
      take
    end
    digits = "".b
    while peek&.between?(48, 57)
      digits << peek
      take
    end
    return 0 if digits.empty?
    (sign * digits.to_i).clamp(-2**31, 2**31 - 1)
  end
end

input = Input.new($stdin.binmode)

say "Hello World!\n\n"
(0..10).each { say "Message loop!\n" }
say "\n\n"

say "INPUT NAME:\n"
name = input.read_name
say "Hello "
say name
say "\n\n\n"

say "INPUT LOOP COUNT:\n"
repeats = input.read_count
if repeats > 0
  say "INPUT SUCCESS! LOOP COUNT IS #{repeats}\n"
else
  say "SYNTAX ERROR! LOOP COUNT MUST BE INTEGER GREATER THAN 0!\n"
end
say "\n\n"

(0..30).each do |x|
  if x % 15 == 0
    say "FIZZ AND BUZZ! #{x}\n"
  elsif x % 3 == 0
    say "FIZZ! #{x}\n"
  elsif x % 5 == 0
    say "BUZZ! #{x}\n"
  else
    say "#{x}\n"
  end
end
say "WORKSHEET COMPLETE!\n\n"
