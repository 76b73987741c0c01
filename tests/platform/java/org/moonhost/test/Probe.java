// Java members the layer's tests call: fields of each kind, an echo, a thrower.
package org.moonhost.test;

public class Probe {
    public static String text = "static text";
    public static Object nothing = null;
    public static int number = 7;
    public static long big = 1L << 40;
    public static boolean flag = true;
    public static double ratio = 0.5;
    public static Probe instance = new Probe();
    public int count;

    public static String echo(String s) { return s; }

    public static int codePoints(String s) { return s.codePointCount(0, s.length()); }

    public static void fail(String message) { throw new IllegalStateException(message); }

    public int add(int n) {
        count += n;
        return count;
    }

    public long scaled(long n, double by) { return (long) (n * by); }
}
