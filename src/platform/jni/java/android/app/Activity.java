// Stand-in for the platform's activity. startActivity records each intent it is given; a
// test can make the next starts fail as the platform does when no activity handles an intent,
// and gives it the asset manager getAssets answers.
package android.app;

import android.content.ActivityNotFoundException;
import android.content.Intent;
import android.content.res.AssetManager;
import java.util.ArrayList;
import java.util.List;

public class Activity {
    private final List<Intent> started = new ArrayList<>();
    private String failure;
    private AssetManager assets;

    public void startActivity(Intent intent) {
        if (failure != null) {
            throw new ActivityNotFoundException(failure);
        }
        started.add(intent);
    }

    // Every later startActivity throws ActivityNotFoundException with this message.
    public void failStarts(String message) { failure = message; }

    public void succeedStarts() { failure = null; }

    // The package's asset manager; none until a test gives the activity one.
    public AssetManager getAssets() { return assets; }

    public void setAssets(AssetManager manager) { assets = manager; }

    public int startedCount() { return started.size(); }

    public Intent lastStarted() { return started.isEmpty() ? null : started.get(started.size() - 1); }
}
