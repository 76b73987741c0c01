// Stand-in for the platform's intent: the members the package installer uses, plus getters
// through which tests see what the host put into it.
package android.content;

import android.net.Uri;

public class Intent {
    public static final String ACTION_VIEW = "android.intent.action.VIEW";
    public static final int FLAG_ACTIVITY_NEW_TASK = 0x10000000;

    private final String action;
    private Uri data;
    private String type;
    private int flags;
    private String componentPackage;
    private String componentClass;

    public Intent(String action) {
        this.action = action;
    }

    public Intent setDataAndType(Uri data, String type) {
        this.data = data;
        this.type = type;
        return this;
    }

    public Intent addFlags(int flags) {
        this.flags |= flags;
        return this;
    }

    public Intent setClassName(String packageName, String className) {
        this.componentPackage = packageName;
        this.componentClass = className;
        return this;
    }

    public String getAction() { return action; }
    public Uri getData() { return data; }
    public String getType() { return type; }
    public int getFlags() { return flags; }
    public String getComponentPackage() { return componentPackage; }
    public String getComponentClass() { return componentClass; }
}
