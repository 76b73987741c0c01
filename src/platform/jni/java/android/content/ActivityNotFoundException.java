// Stand-in for the platform's failure when no activity can handle an intent.
package android.content;

public class ActivityNotFoundException extends RuntimeException {
    public ActivityNotFoundException(String message) {
        super(message);
    }
}
