// Stand-in for the platform's URI: only the file form the package installer needs.
package android.net;

import java.io.File;

public class Uri {
    private final String text;

    private Uri(String text) {
        this.text = text;
    }

    public static Uri fromFile(File file) {
        return new Uri("file://" + file.getAbsolutePath());
    }

    @Override
    public String toString() { return text; }
}
