// Stand-in for the engine's player activity class, which keeps the running activity in a
// static field.
package org.moonhost.engine;

import android.app.Activity;

public class PlayerActivity extends Activity {
    public static Activity currentActivity;
}
