// Stand-in for the platform's activity. startActivity records each intent it is given; a
// test can make the next starts fail as the platform does when no activity handles an intent.
package android.app;

import android.content.ActivityNotFoundException;
import android.content.Intent;
import java.util.ArrayList;
import java.util.List;

public class Activity {
    private final List<Intent> started = new ArrayList<>();
    private String failure;

    public void startActivity(Intent intent) {
        if (failure != null) {
            throw new ActivityNotFoundException(failure);
        }
        started.add(intent);
    }

    // Every later startActivity throws ActivityNotFoundException with this message.
    public void failStarts(String message) { failure = message; }

    public void succeedStarts() { failure = null; }

    public int startedCount() { return started.size(); }

    public Intent lastStarted() { return started.isEmpty() ? null : started.get(started.size() - 1); }
}
